// Node turnover: the odds of births and condemnations, condemning and redirecting, the removal of
// idle condemned nodes, and the package of death's part in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "simulation/RandomInt.h"
#include "simulation/TurnoverOdds.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/NetworkInvariants.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {
using Access = VeinGlowViewTestAccess;

StartedView EmptyView(int32_t optimum) {
  ScenarioSettings settings;
  settings.numNodes = 0;
  settings.turnover = true;
  settings.death = false;
  settings.workers = 2;
  StartedView view = MakeStartedView(settings);
  Access::optimalNodeCount(*view) = optimum;
  return view;
}

std::vector<VeinGlowNode*> AddNodes(VeinGlowView& view, int count) {
  std::vector<VeinGlowNode*> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(AddNodeAt(view, 50.0 + 40.0 * i, 100.0 + 25.0 * (i % 3)));
  return nodes;
}

// Compares addresses only: a removed node may be freed already.
bool InGraph(VeinGlowView& view, const VeinGlowNode* node) {
  for (const auto& [key, array] : view.nodeConnectionDict()) {
    if (key.get() == node) return true;
  }
  return false;
}
}  // namespace

TEST(TurnoverOdds, BirthAndCondemnationTablesAtAnOptimumOf100) {
  struct Row {
    int32_t live;
    int32_t birth;
    int32_t condemnation;
  };
  const Row rows[] = {
      {0, 1, 46},    {1, 1, 46},    {2, 1, 46},   {3, 2, 46},   {50, 23, 46},  {99, 45, 46},
      {100, 46, 46}, {101, 46, 45}, {150, 46, 23}, {199, 46, 1}, {200, 46, 1}, {1000, 46, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ComputeBirthOdds(row.live, 100), row.birth) << "L = " << row.live;
    EXPECT_EQ(ComputeCondemnationOdds(row.live, 100), row.condemnation) << "L = " << row.live;
  }
}

TEST(TurnoverOdds, OddsAreFormedInSinglePrecision) {
  // In double precision each quotient times 45 falls just below an integer, one less.
  const struct {
    int32_t live;
    int32_t birth;
    int32_t condemnation;
  } rows[] = {{13, 14, 46}, {26, 27, 46}, {64, 46, 27}, {77, 46, 14}};
  for (const auto& row : rows) {
    EXPECT_EQ(ComputeBirthOdds(row.live, 45), row.birth) << "L = " << row.live;
    EXPECT_EQ(ComputeCondemnationOdds(row.live, 45), row.condemnation) << "L = " << row.live;
  }
}

TEST(TurnoverOdds, AbsurdOptimaGiveDefinedOdds) {
  // Twice the optimum does not fit in 32 bits here; the odds stay those of the formula.
  EXPECT_EQ(ComputeCondemnationOdds(5, INT32_MIN), 91);
  EXPECT_EQ(ComputeCondemnationOdds(5, 0), 1);
  EXPECT_EQ(ComputeCondemnationOdds(10, -5), 181);
  EXPECT_EQ(ComputeCondemnationOdds(5, INT32_MAX), 46);
  EXPECT_EQ(ComputeBirthOdds(5, INT32_MAX), 1);
  EXPECT_EQ(ComputeBirthOdds(0, 0), 46);
  EXPECT_EQ(ComputeBirthOdds(0, INT32_MIN), 46);
}

TEST(Turnover, ShouldDestroyNodeDrawsInEveryCase) {
  // L <= 3: the answer is no, yet one value is drawn, as at any other count.
  for (int live : {0, 3, 4, 20}) {
    StartedView view = EmptyView(10);
    AddNodes(*view, live);
    srandom(21);
    random();
    const long second = random();
    srandom(21);
    view->shouldDestroyNode();
    EXPECT_EQ(random(), second) << "L = " << live;
  }
}

TEST(Turnover, ANodeIsBornInEveryTickBelowAFortyFifthOfTheOptimum) {
  StartedView view = EmptyView(100);
  for (size_t live = 0; live < 3; ++live) {
    ASSERT_EQ(view->nodes().size(), live);
    view->createNodes();
  }
  EXPECT_EQ(view->nodes().size(), 3u);
  EXPECT_TRUE(GraphInvariantsHold(*view));
}

TEST(Turnover, ANodeIsCondemnedInEveryTickFromTwiceTheOptimum) {
  StartedView view = EmptyView(10);
  AddNodes(*view, 25);
  for (size_t live = 25; live >= 20; --live) {
    ASSERT_EQ(view->nodes().size(), live);
    view->randomAddNodeToDestroyList();
  }
  EXPECT_EQ(view->nodes().size(), 19u);
  EXPECT_EQ(view->destroyNodesList().size(), 6u);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Turnover, NothingIsCondemnedAtThreeLiveNodes) {
  StartedView view = EmptyView(1);
  AddNodes(*view, 4);
  view->randomAddNodeToDestroyList();  // 4 > 2 × 1: certain
  EXPECT_EQ(view->nodes().size(), 3u);
  for (int i = 0; i < 100; ++i) view->randomAddNodeToDestroyList();
  EXPECT_EQ(view->nodes().size(), 3u);
}

TEST(Turnover, ACondemnedNodeStaysWhileItsConnectionsCarryPackages) {
  StartedView view = EmptyView(4);
  std::vector<VeinGlowNode*> nodes = AddNodes(*view, 5);
  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[0], nodes[1]);
  PutOnConnection(*view, *package, nodes[0], nodes[1], 0.5f);
  view->addNodeToDestroyList(nodes[0]);
  view->scanNodeDestroyList();
  EXPECT_TRUE(InGraph(*view, nodes[0]));
  EXPECT_EQ(view->destroyNodesList().size(), 1u);

  // Once the package has moved on to another connection, the next scan removes the node.
  PutOnConnection(*view, *package, nodes[1], nodes[2], 0.0f);
  view->scanNodeDestroyList();
  EXPECT_FALSE(InGraph(*view, nodes[0]));
  EXPECT_TRUE(view->destroyNodesList().empty());
  for (const auto& [node, array] : view->nodeConnectionDict()) EXPECT_EQ(array.size(), 3u);
  // The package keeps the removed node as its source; it points no more into the map.
  EXPECT_EQ(nodes[0]->routingLinks(), nullptr);
  EXPECT_EQ(nodes[0]->costRow(), nullptr);
  EXPECT_EQ(nodes[0]->routingIndex(), VeinGlowNode::kNoRoutingIndex);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Turnover, ThePackageOfDeathKeepsTheNodeItStandsOn) {
  StartedView view = EmptyView(4);
  std::vector<VeinGlowNode*> nodes = AddNodes(*view, 5);
  // Standing on its source, it is counted on no connection: only its place keeps the node.
  std::shared_ptr<VeinGlowPackage> death = PlacePackage(*view, nodes[3], nodes[1]);
  death->setPackageOfDeath();
  Access::packageOfDeath(*view) = death;
  view->addNodeToDestroyList(nodes[3]);
  view->addNodeToDestroyList(nodes[4]);
  view->scanNodeDestroyList();
  EXPECT_TRUE(InGraph(*view, nodes[3]));
  EXPECT_FALSE(InGraph(*view, nodes[4]));

  PutOnConnection(*view, *death, nodes[0], nodes[1], 0.5f);  // in transit elsewhere
  view->scanNodeDestroyList();
  EXPECT_FALSE(InGraph(*view, nodes[3]));
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Turnover, PackagesBoundForACondemnedNodeAreRedirectedUnlessArrivingThere) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    StartedView view = EmptyView(4);
    std::vector<VeinGlowNode*> nodes = AddNodes(*view, 4);
    VeinGlowNode* condemned = nodes[3];
    auto arriving = PlacePackage(*view, nodes[0], condemned);
    PutOnConnection(*view, *arriving, nodes[0], condemned, 0.5f);
    auto arrived = PlacePackage(*view, nodes[1], condemned);
    PutOnConnection(*view, *arrived, nodes[1], condemned, 1.0f);
    auto elsewhere = PlacePackage(*view, nodes[0], condemned);
    PutOnConnection(*view, *elsewhere, nodes[0], nodes[1], 0.5f);
    auto standingElsewhere = PlacePackage(*view, nodes[0], condemned);
    PutOnConnection(*view, *standingElsewhere, nodes[0], nodes[2], 1.0f);
    auto newborn = PlacePackage(*view, nodes[1], condemned);
    auto unrelated = PlacePackage(*view, nodes[2], nodes[0]);

    srandom(seed);
    view->addNodeToDestroyList(condemned);
    EXPECT_EQ(arriving->destination(), condemned);
    EXPECT_EQ(arrived->destination(), condemned);
    EXPECT_EQ(unrelated->destination(), nodes[0]);
    for (const auto& redirected : {elsewhere, standingElsewhere, newborn}) {
      EXPECT_NE(redirected->destination(), condemned);
      EXPECT_NE(redirected->destination(), redirected->curNode());
    }
    EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
  }
}

TEST(Turnover, RedirectDrawsAgainWhileItDrawsARefusedNode) {
  StartedView view = EmptyView(4);
  std::vector<VeinGlowNode*> nodes = AddNodes(*view, 5);
  view->addNodeToDestroyList(nodes[4]);
  // A package standing on nodes[1]: the live node list is nodes[0..3], index 1 is refused.
  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[1], nodes[4]);
  int redrawnSeeds = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // Replay the draws to know which node must come out.
    srandom(seed);
    int draws = 0;
    int32_t index = 0;
    do {
      index = RandomInt(4);
      ++draws;
    } while (index == 1);
    if (draws == 1) continue;
    ++redrawnSeeds;
    srandom(seed);
    view->redirectPackage(package.get(), nodes[4]);
    EXPECT_EQ(package->destination(), nodes[static_cast<size_t>(index)]) << "seed " << seed;
  }
  EXPECT_GT(redrawnSeeds, 10);
}

TEST(Turnover, ThePackageOfDeathOnACondemnedNodeLeavesItOnceOnTheDestroyList) {
  StartedView view = EmptyView(5);
  std::vector<VeinGlowNode*> nodes = AddNodes(*view, 6);
  view->addNodeToDestroyList(nodes[2]);
  // A route passed through the condemned node and the package of death stands on it now.
  std::shared_ptr<VeinGlowPackage> death = PlacePackage(*view, nodes[0], nodes[4]);
  death->setPackageOfDeath();
  Access::packageOfDeath(*view) = death;
  PutOnConnection(*view, *death, nodes[0], nodes[2], 1.0f);
  ASSERT_GT(view->nodes().size(), 3u);
  view->stepPackages();
  ASSERT_EQ(view->destroyNodesList().size(), 1u);
  EXPECT_EQ(view->destroyNodesList().front().get(), nodes[2]);
  EXPECT_EQ(view->nodes().size(), 5u);
  EXPECT_EQ(death->destination(), nodes[4]);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());

  // Once it has moved on, the node leaves the network as usual.
  PutOnConnection(*view, *death, nodes[0], nodes[1], 0.5f);
  view->scanNodeDestroyList();
  EXPECT_FALSE(InGraph(*view, nodes[2]));
  EXPECT_TRUE(view->destroyNodesList().empty());
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Turnover, ThePackageOfDeathRunsFasterInACrowdedNetwork) {
  StartedView view = EmptyView(10);
  std::vector<VeinGlowNode*> nodes = AddNodes(*view, 20);
  // Bound for the node that stays live to the end, so no condemnation here redirects it.
  std::shared_ptr<VeinGlowPackage> death = PlacePackage(*view, nodes[1], nodes[0]);
  Access::packageOfDeath(*view) = death;
  // At an optimum of 3 the square of the single-precision ratio differs from the square formed in
  // double precision (0x1.c71c72p-2 and 0x1.c71c72p-4).
  const struct {
    int32_t optimum;
    size_t live;
    float speed;
  } rows[] = {{10, 20, 4.0f}, {10, 10, 1.0f},        {10, 5, 0.25f},
              {10, 3, 0.09f}, {3, 2, 0x1.c71c74p-2f}, {3, 1, 0x1.c71c74p-4f}};
  for (const auto& row : rows) {
    Access::optimalNodeCount(*view) = row.optimum;
    while (view->nodes().size() > row.live) view->addNodeToDestroyList(view->nodes().back().get());
    view->adjustPackageOfDeathSpeed();
    EXPECT_EQ(death->speed(), row.speed) << "O = " << row.optimum << ", L = " << row.live;
  }
}

TEST(Turnover, DestroyNodesChoosesBetweenTheTwoWaysOfCondemning) {
  // Without the package of death a crowded network condemns at random.
  StartedView randomView = EmptyView(2);
  AddNodes(*randomView, 8);
  randomView->destroyNodes();
  EXPECT_EQ(randomView->nodes().size(), 7u);
  EXPECT_TRUE(randomView->destroyNodesList().empty()) << "the idle condemned node is removed in the same call";

  // With it nothing is condemned at random; only its speed is set.
  StartedView deathView = EmptyView(2);
  Access::hasPackageOfDeath(*deathView) = true;
  std::vector<VeinGlowNode*> nodes = AddNodes(*deathView, 8);
  std::shared_ptr<VeinGlowPackage> death = PlacePackage(*deathView, nodes[0], nodes[1]);
  Access::packageOfDeath(*deathView) = death;
  srandom(6);
  const long firstDraw = random();
  srandom(6);
  deathView->destroyNodes();
  EXPECT_EQ(random(), firstDraw) << "setting the speed draws nothing";
  EXPECT_EQ(deathView->nodes().size(), 8u);
  EXPECT_EQ(death->speed(), 16.0f);
}

// Replays the draws of one tick of a network without packages: a random condemnation (the idle
// node then leaves the network in the same scan), a birth, then one trial of RandomInt(60) per
// node live at that point, with six draws for each package born.
TEST(Turnover, ATickCondemnsThenGivesBirthBeforePackagesAreBorn) {
  const struct {
    const char* name;
    bool turnover;
    int32_t optimum;
    int live;
  } cases[] = {
      {"certain birth", true, 100, 2},        // L below O / 45; nothing is condemned at L <= 3
      {"certain condemnation", true, 3, 6},   // L = 2 O
      {"turnover off", false, 100, 2},        // no birth, though one would be certain
  };
  for (const auto& row : cases) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed);
      StartedView view = EmptyView(row.optimum);
      Access::createDestroyNodes(*view) = row.turnover;
      const std::vector<VeinGlowNode*> nodes = AddNodes(*view, row.live);

      srandom(seed);
      int32_t live = row.live;
      // By id: the removed node's memory may already serve the newborn.
      bool condemns = false;
      uint32_t condemnedID = 0;
      if (row.turnover) {
        const int32_t condemnationDraw = RandomInt(ComputeCondemnationOdds(live, row.optimum));
        if (condemnationDraw == 0 && live > 3) {
          condemns = true;
          condemnedID = nodes[static_cast<size_t>(RandomInt(live))]->id();
          --live;
        }
        if (RandomInt(ComputeBirthOdds(live, row.optimum)) == 0) {
          random();
          random();
          ++live;
        }
      }
      for (int32_t trial = 0; trial < live; ++trial) {
        if (RandomInt(60) != 0) continue;
        for (int draw = 0; draw < 6; ++draw) random();
      }
      const long nextDraw = random();

      srandom(seed);
      view->step();
      EXPECT_EQ(random(), nextDraw) << "the tick drew a different sequence";
      ASSERT_EQ(view->nodes().size(), static_cast<size_t>(live));
      EXPECT_TRUE(view->destroyNodesList().empty());
      if (condemns) {
        EXPECT_TRUE(std::none_of(view->nodes().begin(), view->nodes().end(),
                                 [condemnedID](const auto& n) { return n->id() == condemnedID; }));
      }
    }
  }
}
