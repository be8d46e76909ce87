// labels: core
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/LooseNode.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"

namespace {

// Two nodes 100 apart (or at one point) and the connection between them, default curves.
class PackageTest : public ::testing::Test {
 protected:
  // Curves are static and so outlive a test: one test below leaves another length curve behind,
  // which this resets. The fixed seed makes the colour and speed each package draws at birth
  // repeatable.
  void SetUp() override {
    VeinGlowConnection::setCurve(1, 0);
    VeinGlowConnection::setCurve(0, 1);
    srandom(42);
  }

  // The nodes come before the connections, which take their raw pointers: members are destroyed in
  // reverse order, so the nodes outlive them. c lies on the same point as b to give bc its zero
  // length.
  std::shared_ptr<VeinGlowNode> a = LooseNode({0.0, 0.0});
  std::shared_ptr<VeinGlowNode> b = LooseNode({100.0, 0.0});
  std::shared_ptr<VeinGlowNode> c = LooseNode({100.0, 0.0});
  VeinGlowConnection ab{a.get(), b.get()};
  VeinGlowConnection bc{b.get(), c.get()};  // length 0

  // The loop runs weight - 1 times, as a new connection counts as weight 1: for 100 it adds 99.
  // The set speed replaces the random one.
  VeinGlowPackage onAB(float speed, int weight) {
    for (int i = 1; i < weight; ++i) ab.incrementWeight();
    VeinGlowPackage p(a, b.get(), 0);
    p.setSpeed(speed);
    p.setConnection(&ab, true);
    return p;
  }
};

TEST_F(PackageTest, BirthDrawsColourAndSpeedInOrder) {
  // Record the four draws, then seed again so that the constructor meets the same sequence. The
  // expected values repeat its arithmetic in double before narrowing to float, because the
  // comparisons are exact. Speed runs from 0.5 to 2.0.
  srandom(7);
  long draws[4];
  for (long& r : draws) r = random();
  srandom(7);
  VeinGlowPackage p(a, b.get(), 12);
  EXPECT_EQ(p.red(), static_cast<float>(draws[0] / 2147483647.0));
  EXPECT_EQ(p.green(), static_cast<float>(draws[1] / 2147483647.0));
  EXPECT_EQ(p.blue(), static_cast<float>(draws[2] / 2147483647.0));
  EXPECT_EQ(p.speed(), static_cast<float>(draws[3] / 2147483647.0 * 1.5 + 0.5));
  EXPECT_EQ(p.startStep(), 12u);
  EXPECT_EQ(p.destination(), b.get());
  EXPECT_FALSE(p.isPackageOfDeath());
}

TEST_F(PackageTest, ANewPackageStandsOnItsSourceAndStepDoesNothing) {
  VeinGlowPackage p(a, b.get(), 0);
  EXPECT_EQ(p.curNode(), a.get());
  EXPECT_EQ(p.curConnection(), nullptr);
  EXPECT_EQ(p.curConnectionDestination(), nullptr);
  p.step();
  EXPECT_EQ(p.proportion(), 1.0f);
  EXPECT_EQ(p.curNode(), a.get());
}

TEST_F(PackageTest, Speed2OnLength100AdvancesBy002AndArrivesInStep51) {
  VeinGlowPackage p = onAB(2.0f, 1);
  p.step();
  EXPECT_EQ(p.proportion(), 0.02f);
  EXPECT_EQ(p.curNode(), nullptr);
  int steps = 1;
  while (p.proportion() < 1.0f && steps < 100) {
    p.step();
    ++steps;
  }
  // Fifty times 0.02 would be 1, but the rounded float sum is still just short after step 50, so
  // one more is needed. The limit of 100 ends the loop if the package stops advancing.
  EXPECT_EQ(steps, 51);
  EXPECT_EQ(p.proportion(), 1.0f);
  EXPECT_EQ(p.curNode(), b.get());
  EXPECT_EQ(ab.numPackages(), 1);  // still counted until the next hop
}

TEST_F(PackageTest, AHeavyConnectionIsCrossedFaster) {
  VeinGlowPackage p = onAB(2.0f, 100);  // shaped weight 10 under weight curve 1
  p.step();
  // 2.0 * 10 / 100 = 0.2 a step, ten times the advance at weight 1.
  EXPECT_EQ(p.proportion(), static_cast<float>(0.2));
  p.step();
  // The stored float is widened, increased in double and rounded once; adding two floats could
  // differ in the last bit.
  EXPECT_EQ(p.proportion(), static_cast<float>(static_cast<double>(static_cast<float>(0.2)) + 0.2));
}

TEST_F(PackageTest, OvershootStopsAtExactlyOne) {
  VeinGlowPackage p = onAB(2.0f, 1);
  // 0.99 + 0.02 would be 1.01.
  p.setProportionForTesting(0.99f);
  p.step();
  EXPECT_EQ(p.proportion(), 1.0f);
}

TEST_F(PackageTest, ZeroLengthOrNoConnectionArrivesAtOnce) {
  for (int lengthCurve : {0, 1, 2}) {
    VeinGlowConnection::setCurve(lengthCurve, 1);
    VeinGlowPackage p(b, c.get(), 0);
    p.setConnection(&bc, true);
    p.step();
    EXPECT_EQ(p.proportion(), 1.0f) << "length curve " << lengthCurve;
    EXPECT_EQ(p.curNode(), c.get()) << "length curve " << lengthCurve;
  }
  // Routing found no connection: the package is put nowhere, then stands on its source again.
  VeinGlowPackage lost(a, b.get(), 0);
  lost.setConnection(nullptr, false);
  EXPECT_EQ(lost.curNode(), nullptr);
  lost.step();
  EXPECT_EQ(lost.curNode(), a.get());
}

TEST_F(PackageTest, SetConnectionMovesTheCountAndSetsTheDirection) {
  // Built from c to a, so a package going from a to c crosses it backwards, towards node1.
  VeinGlowConnection ac(c.get(), a.get());
  VeinGlowPackage p(a, c.get(), 0);
  p.setConnection(&ab, true);
  EXPECT_EQ(p.curConnection(), &ab);
  EXPECT_EQ(p.curConnectionDestination(), ab.node2());
  EXPECT_EQ(p.proportion(), 0.0f);
  EXPECT_EQ(ab.numPackages(), 1);

  // Stand the package at b, the far end of ab, before its next hop.
  p.setProportionForTesting(1.0f);
  p.setConnection(&ac, false);
  EXPECT_EQ(p.curConnectionDestination(), ac.node1());
  EXPECT_FALSE(p.forward());
  EXPECT_EQ(ab.numPackages(), 0);
  EXPECT_EQ(ac.numPackages(), 1);

  // Delivery takes it off its connection; it then stands nowhere.
  p.setProportionForTesting(1.0f);
  p.setConnection(nullptr, false);
  EXPECT_EQ(ac.numPackages(), 0);
  EXPECT_FALSE(ac.hasPackages());
  EXPECT_EQ(p.curConnection(), nullptr);
  EXPECT_EQ(p.curNode(), nullptr);
}

TEST_F(PackageTest, DestroyingAPackageLeavesItsCountAndKeepsItsSourceUntilThen) {
  std::weak_ptr<VeinGlowNode> source;
  {
    auto lone = LooseNode({5.0, 5.0});
    source = lone;
    VeinGlowConnection toB(lone.get(), b.get());
    auto p = std::make_unique<VeinGlowPackage>(lone, b.get(), 0);
    lone.reset();
    EXPECT_FALSE(source.expired());
    p->setConnection(&toB, false);
    p.reset();
    // Destruction does not lower the count; setConnection(nullptr, false) does. The source node is
    // gone by now, so toB must not be followed to it.
    EXPECT_EQ(toB.numPackages(), 1);
    EXPECT_TRUE(source.expired());
  }
}

TEST_F(PackageTest, PackageOfDeathIsPureRed) {
  VeinGlowPackage p(a, b.get(), 0);
  // This overwrites the random colours drawn at birth.
  p.setPackageOfDeath();
  EXPECT_TRUE(p.isPackageOfDeath());
  EXPECT_EQ(p.red(), 1.0f);
  EXPECT_EQ(p.green(), 0.0f);
  EXPECT_EQ(p.blue(), 0.0f);
}

}  // namespace
