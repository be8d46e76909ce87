// labels: tsan core
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LooseNode.h"
#include "platform/Log.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"

namespace {

// Every test starts from the default curves (weight curve 1, length curve 0) and leaves them so.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { useCurves(1, 0); }
  void TearDown() override { useCurves(1, 0); }

  static void useCurves(int32_t weightCurve, int32_t lengthCurve) {
    VeinGlowConnection::setCurve(weightCurve, 0);
    VeinGlowConnection::setCurve(lengthCurve, 1);
  }

  // A connection whose ends lie `distance` apart, with its stored weight raised to `weight`.
  VeinGlowConnectionRef connection(double distance, int weight = 1) {
    auto a = LooseNode({10.0, 20.0});
    auto b = LooseNode({10.0 + distance, 20.0});
    mNodes.push_back(a);
    mNodes.push_back(b);
    auto c = VeinGlowConnection::connectionWithNode(a.get(), b.get());
    for (int i = 1; i < weight; ++i) c->incrementWeight();
    return c;
  }

  std::vector<std::shared_ptr<VeinGlowNode>> mNodes;
};

const int kWeights[] = {1, 2, 5, 10, 50};

TEST_F(ConnectionTest, DefaultCurvesCostByWeightAndWillRemoveAddsTheSurcharge) {
  const uint32_t expected[] = {101, 72, 46, 33, 16};
  for (int i = 0; i < 5; ++i) {
    auto c = connection(100.0, kWeights[i]);
    EXPECT_EQ(c->cost(), expected[i]) << "weight " << kWeights[i];
    c->setWillRemove();
    EXPECT_EQ(c->cost(), 16777215u + expected[i]) << "weight " << kWeights[i];
  }
}

TEST_F(ConnectionTest, EveryWeightCurveAtLength100) {
  const double floorCost = std::ceil(100.0 / 0.01) + 1.0;
  const uint32_t expected[6][5] = {
      {101, 51, 21, 11, 3},  {101, 72, 46, 33, 16}, {101, 26, 5, 2, 2},
      {73, 53, 20, 5, 2},    {101, 61, 40, 32, 22}, {86, 38, 7, 4, static_cast<uint32_t>(floorCost)},
  };
  for (int curve = 0; curve < 6; ++curve) {
    useCurves(curve, 0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(connection(100.0, kWeights[i])->cost(), expected[curve][i])
          << "weight curve " << curve << ", weight " << kWeights[i];
    }
  }
  EXPECT_EQ(expected[5][4], 10001u);
}

TEST_F(ConnectionTest, EveryLengthCurveAtWeight1) {
  const double distances[] = {0.0, 1.0, 10.0, 50.0};
  const uint32_t expected[5][4] = {
      {1, 2, 11, 51}, {1, 6, 17, 37}, {1, 2, 5, 101}, {2, 2, 2, 51}, {2, 26, 84, 124},
  };
  for (int curve = 0; curve < 5; ++curve) {
    useCurves(1, curve);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(connection(distances[i])->cost(), expected[curve][i])
          << "length curve " << curve << ", distance " << distances[i];
    }
  }
}

TEST_F(ConnectionTest, EndsAtTheSamePointUnderEveryLengthCurve) {
  const float expectedLength[] = {0.0f, 0.0f, 0.0f, static_cast<float>(1.0 / 3.0), 1.0f};
  const uint32_t expectedCost[] = {1, 1, 1, 2, 2};
  for (int curve = 0; curve < 5; ++curve) {
    useCurves(1, curve);
    auto c = connection(0.0);
    EXPECT_EQ(c->length(), expectedLength[curve]) << "length curve " << curve;
    EXPECT_EQ(c->cost(), expectedCost[curve]) << "length curve " << curve;
  }
}

TEST_F(ConnectionTest, LengthIsFormedInSinglePrecision) {
  struct Case {
    VGPoint from;
    VGPoint to;
    uint32_t cost;  // in double precision each would cost one more
  };
  const Case cases[] = {
      {{10.0, 20.0}, {110.000001, 20.0}, 101},  // the difference is rounded to single: 100
      {{0.0, 0.0}, {10000.0, 0.01}, 10001},     // so is the sum of squares: 1e8
  };
  for (const Case& row : cases) {
    auto a = LooseNode(row.from);
    auto b = LooseNode(row.to);
    EXPECT_EQ(VeinGlowConnection(a.get(), b.get()).cost(), row.cost) << "to x " << row.to.x;
  }
}

TEST_F(ConnectionTest, CurvesRoundWhereTheirPrecisionsSay) {
  // Each cost is one off when the curve is computed in double precision throughout.
  const struct {
    int32_t weightCurve;
    int32_t lengthCurve;
    double distance;
    int weight;
    uint32_t cost;
  } rows[] = {
      {5, 0, 711.0, 19, 4464},   {5, 0, 700.0, 20, 14108},  // a and t in single precision
      {1, 1, 3.0, 3, 7},         {1, 1, 722.0, 2, 97},      // the length rounded to single
      {1, 3, 123.0, 1, 73234},   {1, 3, 134.0, 1, 220002},  // d / 10 and the length in single
  };
  for (const auto& row : rows) {
    useCurves(row.weightCurve, row.lengthCurve);
    EXPECT_EQ(connection(row.distance, row.weight)->cost(), row.cost)
        << "curves " << row.weightCurve << "/" << row.lengthCurve << ", distance " << row.distance;
  }
}

TEST_F(ConnectionTest, LengthCurve3IsCappedJustBelowDistance150) {
  useCurves(1, 3);
  EXPECT_EQ(connection(150.0)->length(), 1000000.0f);
  EXPECT_EQ(connection(150.0)->cost(), 1000001u);
  EXPECT_LT(connection(149.0)->length(), 1000000.0f);
}

TEST_F(ConnectionTest, HugeCostsKeepTheirLow32BitsAndTheSurchargeWraps) {
  // Ends 1e11 apart under length curve 2: ceil(L / W) + 1 lies between 2^64 and 2^85, where a
  // double still holds the integer's low 32 bits. Ends 327500 apart cost just below 2^32, so the
  // will-remove surcharge wraps around in 32 bits.
  useCurves(1, 2);
  const struct {
    double distance;
    int weight;
    uint32_t cost;
  } rows[] = {{1e11, 2, 227180544u}, {1e11, 5, 469762048u}, {3e11, 2, 219152384u}, {327500.0, 1, 4290249985u}};
  for (const auto& row : rows) {
    auto c = connection(row.distance, row.weight);
    EXPECT_EQ(c->cost(), row.cost) << "distance " << row.distance << ", weight " << row.weight;
    c->setWillRemove();
    EXPECT_EQ(c->cost(), row.cost + 16777215u) << "distance " << row.distance << ", weight " << row.weight;
  }
}

TEST_F(ConnectionTest, WeightCurve3IsCappedFrom42AndCurve5FloorsAt22) {
  useCurves(3, 0);
  EXPECT_LT(connection(1.0, 41)->weight(), 1000000.0);
  for (int weight : {42, 43, 100}) EXPECT_EQ(connection(1.0, weight)->weight(), 1000000.0);
  for (double distance : {0.5, 1.0, 150.0, 1000000.0}) {
    EXPECT_EQ(connection(distance, 42)->cost(), 2u) << "distance " << distance;
  }

  useCurves(5, 0);
  EXPECT_GT(connection(100.0, 21)->weight(), 0.01);
  EXPECT_EQ(connection(100.0, 22)->weight(), 0.01);
  EXPECT_EQ(connection(100.0, 22)->cost(), static_cast<uint32_t>(std::ceil(100.0 / 0.01) + 1.0));
}

TEST_F(ConnectionTest, ThreeHopsOnADefaultConnectionOfLength100) {
  auto c = connection(100.0);
  EXPECT_EQ(c->cost(), 101u);
  for (int i = 0; i < 3; ++i) c->incrementWeight();
  EXPECT_EQ(c->storedWeight(), 4.0);
  EXPECT_EQ(c->cost(), 51u);
}

TEST_F(ConnectionTest, EveryWeightOrFlagChangeClearsTheCacheAndOnlyThose) {
  auto c = connection(100.0);
  EXPECT_EQ(c->cachedCost(), kVeinGlowNoCost);
  EXPECT_EQ(c->cost(), 101u);
  EXPECT_EQ(c->cachedCost(), 101u);
  // A filled cache is served as it stands, even after a change of curve.
  useCurves(0, 0);
  EXPECT_EQ(c->cost(), 101u);
  useCurves(1, 0);

  c->incrementWeight();
  EXPECT_EQ(c->cachedCost(), kVeinGlowNoCost);
  EXPECT_EQ(c->cost(), 72u);
  c->decrementWeight();
  EXPECT_EQ(c->cachedCost(), kVeinGlowNoCost);
  c->cost();
  c->setWillRemove();
  EXPECT_EQ(c->cachedCost(), kVeinGlowNoCost);
  EXPECT_TRUE(c->willRemove());
  uint32_t cost = c->cost();
  EXPECT_EQ(cost, 16777215u + 72u);
  c->addPackage(nullptr);
  c->removePackage(nullptr);
  EXPECT_EQ(c->cachedCost(), cost);
}

TEST_F(ConnectionTest, DecayShrinksTheExcessOverOneByOnePercent) {
  auto c = connection(100.0);
  c->decrementWeight();
  EXPECT_EQ(c->storedWeight(), 1.0);
  c->incrementWeight();
  EXPECT_EQ(c->storedWeight(), 2.0);
  c->decrementWeight();
  EXPECT_DOUBLE_EQ(c->storedWeight(), 1.99);
  for (int i = 0; i < 67; ++i) c->decrementWeight();
  EXPECT_GT(c->storedWeight(), 1.5);  // 0.99^68 is just above one half, 0.99^69 just under
  c->decrementWeight();
  EXPECT_LT(c->storedWeight(), 1.5);
}

// A weight other than 1.0 lives in its network's busy table, beside the connection's flag: both
// must follow every change. The decay never gets back to 1.0 exactly: it stalls a few units in
// the last place above, where 0.99 of the excess rounds back to the same excess, and such a
// weight still counts.
TEST_F(ConnectionTest, TheBusyFlagAndTableFollowTheWeight) {
  auto c = connection(100.0);
  const auto& busy = LooseConnectionStore().busy;
  EXPECT_FALSE(c->isBusy());
  EXPECT_EQ(busy.count(c.get()), 0u);
  c->decrementWeightKeepingEqualCost();
  EXPECT_FALSE(c->isBusy());
  c->incrementWeight();
  c->incrementWeight();
  EXPECT_TRUE(c->isBusy());
  ASSERT_EQ(busy.count(c.get()), 1u);
  EXPECT_EQ(busy.at(c.get()), 3.0);
  EXPECT_EQ(c->weight(), std::sqrt(3.0));  // curve 1 shapes the stored weight
  double expected = 3.0;
  for (int i = 0; i < 5000; ++i) {
    c->decrementWeightKeepingEqualCost();
    expected = (expected - 1.0) * 0.99 + 1.0;
  }
  EXPECT_EQ(c->storedWeight(), expected);
  EXPECT_GT(expected, 1.0);
  EXPECT_TRUE(c->isBusy());
  EXPECT_EQ(busy.at(c.get()), expected);
  EXPECT_EQ(c->node2()->id(), c->node1()->id() + 1);  // the flags leave the end's address whole
}

// The arrays of the map own a connection through counted references: it lives while any one of
// them does, and the last one to go takes a busy connection out of the busy table.
TEST_F(ConnectionTest, AConnectionLivesAsLongAsItsLastReference) {
  VeinGlowConnectionRef first = connection(100.0, 4);
  VeinGlowConnection* const raw = first.get();
  const auto& busy = LooseConnectionStore().busy;
  VeinGlowConnectionRef second = first;
  VeinGlowConnectionRef moved = std::move(second);
  EXPECT_FALSE(second);
  EXPECT_TRUE(moved == first);
  first = nullptr;
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->storedWeight(), 4.0);  // still whole: a sanitizer build reports a use after free
  EXPECT_EQ(busy.count(raw), 1u);
  moved = nullptr;
  EXPECT_EQ(busy.count(raw), 0u);
  // A new connection may take the freed block: it starts as new, not busy and not will-remove.
  VeinGlowConnectionRef next = connection(100.0);
  EXPECT_EQ(next->storedWeight(), 1.0);
  EXPECT_FALSE(next->isBusy());
  EXPECT_FALSE(next->willRemove());
  EXPECT_EQ(busy.count(next.get()), 0u);
}

TEST_F(ConnectionTest, SetCurveSetsOneSelectionOrNothing) {
  VeinGlowConnection::setCurve(3, 0);
  VeinGlowConnection::setCurve(2, 1);
  EXPECT_EQ(gTrafficWeight.load(), 3);
  EXPECT_EQ(gDistanceWeight.load(), 2);
  VeinGlowConnection::setCurve(4, 2);
  VeinGlowConnection::setCurve(4, -1);
  EXPECT_EQ(gTrafficWeight.load(), 3);
  EXPECT_EQ(gDistanceWeight.load(), 2);
  // Stored unchecked; the check comes at first use.
  VeinGlowConnection::setCurve(99, 0);
  EXPECT_EQ(gTrafficWeight.load(), 99);
}

TEST_F(ConnectionTest, UnknownWeightCurveIsReportedOnceAndRepairedToCurve0) {
  auto c = connection(100.0, 4);
  VGLogCapture log;
  VeinGlowConnection::setCurve(6, 0);
  EXPECT_EQ(c->weight(), 4.0);
  EXPECT_EQ(gTrafficWeight.load(), 0);
  EXPECT_EQ(c->weight(), 4.0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "-[VeinGlowConnection weight]: unknown weight 6");
  // Loading the settings again brings the bad number back, and one more report.
  VeinGlowConnection::setCurve(6, 0);
  EXPECT_EQ(c->cost(), 26u);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(ConnectionTest, UnknownLengthCurveIsReportedOnceAndRepairedToStraightDistance) {
  auto c = connection(50.0);
  VGLogCapture log;
  VeinGlowConnection::setCurve(-1, 1);
  EXPECT_EQ(c->length(), 50.0f);
  EXPECT_EQ(gDistanceWeight.load(), 0);
  EXPECT_EQ(c->length(), 50.0f);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "-[VeinGlowConnection length]: unknown weight -1");
  VeinGlowConnection::setCurve(5, 1);
  EXPECT_EQ(c->cost(), 51u);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1], "-[VeinGlowConnection length]: unknown weight 5");
}

TEST_F(ConnectionTest, ACostReadsTheLengthBeforeTheWeight) {
  auto c = connection(100.0, 4);
  VGLogCapture log;
  useCurves(7, 9);
  EXPECT_EQ(c->cost(), 26u);  // both repaired to curve 0: ceil(100 / 4) + 1
  const std::vector<std::string> expected = {"-[VeinGlowConnection length]: unknown weight 9",
                                             "-[VeinGlowConnection weight]: unknown weight 7"};
  EXPECT_EQ(log.lines(), expected);
}

// Node ids are handed out by gID; these tests place it where the examples need it and then move
// it past every id they used, so ids stay unique in this process.
class ConnectionIdentityTest : public ::testing::Test {
 protected:
  std::shared_ptr<VeinGlowNode> nodeWithID(uint32_t id) {
    gID = id;
    auto n = LooseNode({static_cast<double>(id % 1000), 0.0});
    mNodes.push_back(n);
    return n;
  }
  void SetUp() override { mNextID = gID; }
  void TearDown() override {
    for (auto& n : mNodes) mNextID = std::max(mNextID, n->id() + 1);
    gID = mNextID;
  }
  uint32_t mNextID = 0;
  std::vector<std::shared_ptr<VeinGlowNode>> mNodes;
};

TEST_F(ConnectionIdentityTest, HashRotatesTheYoungerIdBy16Bits) {
  auto n1 = nodeWithID(1);
  auto n2 = nodeWithID(2);
  auto n3 = nodeWithID(3);
  auto n5 = nodeWithID(5);
  auto high = nodeWithID(0xABCD0000u);
  EXPECT_EQ(VeinGlowConnection(n1.get(), n2.get()).hash(), 1u + 2u * 65536u);
  EXPECT_EQ(VeinGlowConnection(n5.get(), n3.get()).hash(), 3u + 5u * 65536u);
  EXPECT_EQ(VeinGlowConnection(n1.get(), high.get()).hash(), 0xABCCu);
}

TEST_F(ConnectionIdentityTest, EndsAreOrderedByUnsignedIdAndEqualityIgnoresArgumentOrder) {
  auto low = nodeWithID(7);
  auto high = nodeWithID(0x80000001u);  // negative if the ids were compared signed
  auto other = nodeWithID(0x80000002u);
  VeinGlowConnection ab(low.get(), high.get());
  VeinGlowConnection ba(high.get(), low.get());
  EXPECT_EQ(ab.node1(), low.get());
  EXPECT_EQ(ba.node1(), low.get());
  EXPECT_EQ(ba.node2(), high.get());
  EXPECT_TRUE(ab == ba);
  EXPECT_EQ(ab.hash(), ba.hash());
  EXPECT_FALSE(ab == VeinGlowConnection(low.get(), other.get()));

  EXPECT_EQ(ab.otherNodeFor(low.get()), high.get());
  EXPECT_EQ(ab.otherNodeFor(high.get()), low.get());
  EXPECT_EQ(ab.otherNodeFor(other.get()), low.get());
  EXPECT_TRUE(ab.containsNode(high.get()));
  EXPECT_FALSE(ab.containsNode(other.get()));

  EXPECT_EQ(ab.storedWeight(), 1.0);
  EXPECT_FALSE(ab.willRemove());
  EXPECT_FALSE(ab.hasPackages());
  EXPECT_EQ(ab.cachedCost(), kVeinGlowNoCost);
}

TEST_F(ConnectionTest, WorkersShareTheCountAndTheCacheWithoutALock) {
  std::vector<VeinGlowConnectionRef> connections;
  for (int i = 0; i < 50; ++i) connections.push_back(connection(100.0, 1 + i % 5));
  std::vector<std::thread> workers;
  std::vector<std::vector<uint32_t>> seen(4);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (auto& c : connections) {
        for (int i = 0; i < 100; ++i) c->addPackage(nullptr);
        seen[t].push_back(c->cost());
        for (int i = 0; i < 99; ++i) c->removePackage(nullptr);
      }
    });
  }
  for (auto& w : workers) w.join();
  for (size_t i = 0; i < connections.size(); ++i) {
    EXPECT_EQ(connections[i]->numPackages(), 4);
    EXPECT_TRUE(connections[i]->hasPackages());
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[t][i], seen[0][i]);
  }
}

TEST_F(ConnectionTest, ACountBelowZeroHasNoPackages) {
  auto c = connection(10.0);
  c->removePackage(nullptr);
  EXPECT_EQ(c->numPackages(), -1);
  EXPECT_FALSE(c->hasPackages());
}

}  // namespace
