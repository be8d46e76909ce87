// labels: tsan
// Package traffic in the tick: births, stepping, hop counts, delivery and its statistics, the
// package of death's condemnations, and the routing pass that runs in every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "routing/VeinGlowSafeQueue.h"
#include "simulation/RandomInt.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/NetworkInvariants.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {
using Access = VeinGlowViewTestAccess;

// A started view without nodes, turnover or package of death; the test places what it needs.
StartedView EmptyView() {
  ScenarioSettings settings;
  settings.numNodes = 0;
  settings.turnover = false;
  settings.death = false;
  settings.workers = 2;
  return MakeStartedView(settings);
}

// Nodes at the corners of a square of side 100, as many as asked.
std::vector<VeinGlowNode*> AddSquare(VeinGlowView& view, int count) {
  const double corners[][2] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {150, 300}};
  std::vector<VeinGlowNode*> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(AddNodeAt(view, corners[i][0], corners[i][1]));
  return nodes;
}

bool AllWeightsAtRest(VeinGlowView& view) {
  for (const auto& [node, array] : view.nodeConnectionDict()) {
    for (const auto& c : array) {
      if (c->storedWeight() != 1.0) return false;
    }
  }
  return true;
}

std::shared_ptr<VeinGlowPackage> MakePackageOfDeath(VeinGlowView& view, VeinGlowNode* source, VeinGlowNode* destination) {
  std::shared_ptr<VeinGlowPackage> death = PlacePackage(view, source, destination);
  death->setPackageOfDeath();
  Access::packageOfDeath(view) = death;
  return death;
}
}  // namespace

TEST(Traffic, GeneratePackagesMakesOneTrialPerLiveNode) {
  StartedView view = MakeStartedView(VGMakeRect(0, 0, 1024, 768), 100, false, false, 3);
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    // Replay the draws: one trial of RandomInt(60) per live node, and for each birth the source
    // and connection indices and the four fractions of the new package.
    srandom(seed);
    size_t expectedBirths = 0;
    for (int trial = 0; trial < 100; ++trial) {
      if (RandomInt(60) != 0) continue;
      ++expectedBirths;
      for (int draw = 0; draw < 6; ++draw) random();
    }
    const long nextDraw = random();

    const size_t before = view->packages().size();
    srandom(seed);
    view->generatePackages();
    EXPECT_EQ(view->packages().size() - before, expectedBirths) << "seed " << seed;
    EXPECT_EQ(random(), nextDraw) << "seed " << seed << ": the trials drew a different number of values";
  }
}

TEST(Traffic, NewPackagesJoinTwoDistinctLiveNodes) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 4);
  view->addNodeToDestroyList(nodes[1]);
  for (int i = 0; i < 200; ++i) {
    std::shared_ptr<VeinGlowPackage> package = view->generatePackageIsDeath(false);
    ASSERT_NE(package, nullptr);
    EXPECT_NE(package->source(), package->destination());
    EXPECT_NE(package->source(), nodes[1]);
    EXPECT_NE(package->destination(), nodes[1]);
    EXPECT_FALSE(package->isPackageOfDeath());
    EXPECT_TRUE(view->packages().contains(package.get()));
  }
}

TEST(Traffic, AConnectionToACondemnedNodeDrawsBothSourceAndConnectionAgain) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 5);
  view->addNodeToDestroyList(nodes[2]);
  const VeinGlowNodeList live = view->nodes();
  int redrawnSeeds = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Replay: a source index, then a connection index into that source's array, until the
    // connection leads to a live node; then the package's four fractions.
    srandom(seed);
    int pairs = 0;
    VeinGlowNode* source = nullptr;
    VeinGlowNode* destination = nullptr;
    while (destination == nullptr) {
      ++pairs;
      source = live[static_cast<size_t>(RandomInt(4))].get();
      const VeinGlowConnectionList& array = view->nodeConnectionDict().find(source)->second;
      const VeinGlowConnection* c = array[static_cast<size_t>(RandomInt(4))].get();
      if (!c->willRemove()) destination = c->otherNodeFor(source);
    }
    for (int draw = 0; draw < 4; ++draw) random();
    const long nextDraw = random();
    if (pairs > 1) ++redrawnSeeds;

    srandom(seed);
    std::shared_ptr<VeinGlowPackage> package = view->generatePackageIsDeath(false);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->source(), source) << "seed " << seed;
    EXPECT_EQ(package->destination(), destination) << "seed " << seed;
    EXPECT_EQ(random(), nextDraw) << "seed " << seed;
  }
  EXPECT_GT(redrawnSeeds, 3);
}

TEST(Traffic, NoPackageFormsWithFewerThanTwoLiveNodes) {
  StartedView view = EmptyView();
  srandom(9);
  const long firstDraw = random();
  auto expectNothingDrawn = [firstDraw](const char* situation) {
    EXPECT_EQ(random(), firstDraw) << situation << ": nothing may be drawn when no package can form";
    srandom(9);
  };

  srandom(9);
  EXPECT_EQ(view->generatePackageIsDeath(true), nullptr);
  expectNothingDrawn("no live node");

  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 1);
  srandom(9);
  EXPECT_EQ(view->generatePackageIsDeath(false), nullptr);
  expectNothingDrawn("one live node alone");

  AddSquare(*view, 3);
  view->addNodeToDestroyList(view->nodes()[0].get());
  view->addNodeToDestroyList(view->nodes()[0].get());
  view->addNodeToDestroyList(view->nodes()[0].get());
  ASSERT_EQ(view->nodes().size(), 1u);
  srandom(9);
  EXPECT_EQ(view->generatePackageIsDeath(false), nullptr);
  expectNothingDrawn("one live node with condemned nodes");
  view->generatePackages();
  EXPECT_TRUE(view->packages().empty());

  // The turnover operations accept the missing package of death.
  ASSERT_EQ(view->packageOfDeath(), nullptr);
  view->adjustPackageOfDeathSpeed();
  view->scanNodeDestroyList();
  EXPECT_TRUE(view->destroyNodesList().empty());
}

TEST(Traffic, StartWithOneNodeKeepsNoPackageOfDeath) {
  StartedView view = MakeStartedView(VGMakeRect(0, 0, 1024, 768), 1, true, true, 5);
  EXPECT_EQ(view->packageOfDeath(), nullptr);
  RunTicks(*view, 50);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, AnEmptyTickStillRunsAndResetsTheRoutingPass) {
  StartedView view = EmptyView();
  AddSquare(*view, 3);
  VeinGlowSafeQueue* queue = view->packagesToRoute();
  const int32_t resets = queue->resetCount();
  view->stepPackages();
  EXPECT_EQ(queue->resetCount(), resets + 1);
  EXPECT_EQ(queue->addedCount(), 0);
  EXPECT_EQ(queue->completedCount(), 0);
}

// The decay empties no cache of a connection whose older end is condemned, so a change of the
// curves between ticks (another view loading other settings) must reach it before the pass.
TEST(Traffic, ACurveChangeReachesEveryCachedCostBeforeTheRoutingPass) {
  StartedView view = EmptyView();
  AddSquare(*view, 2);  // 100 apart
  CondemnNodeForTesting(*view, 0);
  VeinGlowConnection* c = view->nodeConnectionDict().begin()->second.front().get();
  ASSERT_EQ(c->cost(), 101u + kVeinGlowWillRemoveSurcharge);
  view->degradeConnections();
  ASSERT_EQ(c->cachedCost(), 101u + kVeinGlowWillRemoveSurcharge);
  VeinGlowConnection::setCurve(2, 1);  // squared length / 25: 400
  view->stepPackages();
  EXPECT_EQ(c->cost(), 401u + kVeinGlowWillRemoveSurcharge);
  VeinGlowConnection::setCurve(0, 1);
}

// The decay follows every weight that still moves, step for step, down to where double precision
// stops it a few units in the last place above 1.0; there it stays busy, and a weight the decay
// leaves as it is keeps its cost cached.
TEST(Traffic, TheDecayFollowsEveryMovingWeightDownToWhereItStops) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 4);
  VeinGlowConnection* light = ConnectionBetween(*view, nodes[0], nodes[1]);
  VeinGlowConnection* heavy = ConnectionBetween(*view, nodes[2], nodes[3]);
  light->incrementWeight();
  for (int i = 0; i < 40; ++i) heavy->incrementWeight();
  double expectedLight = 2.0, expectedHeavy = 41.0;
  bool lightStopped = false;
  for (int tick = 0; tick < 8000; ++tick) {
    view->degradeConnections();
    expectedLight = (expectedLight - 1.0) * 0.99 + 1.0;
    expectedHeavy = (expectedHeavy - 1.0) * 0.99 + 1.0;
    ASSERT_EQ(light->storedWeight(), expectedLight) << "tick " << tick;
    ASSERT_EQ(heavy->storedWeight(), expectedHeavy) << "tick " << tick;
    lightStopped = lightStopped || (expectedLight - 1.0) * 0.99 + 1.0 == expectedLight;
  }
  ASSERT_TRUE(lightStopped);
  EXPECT_GT(light->storedWeight(), 1.0);
  EXPECT_TRUE(light->isBusy());
  const uint32_t cost = light->cost();
  view->degradeConnections();
  EXPECT_EQ(light->cachedCost(), cost);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, APackageIsFirstRoutedInTheNextTickWithoutAHop) {
  StartedView view = EmptyView();
  AddSquare(*view, 4);
  Access::step(*view) = 41;
  std::shared_ptr<VeinGlowPackage> package = view->generatePackageIsDeath(false);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->startStep(), 41u);
  EXPECT_EQ(package->curNode(), package->source());

  VeinGlowSafeQueue* queue = view->packagesToRoute();
  const int32_t resets = queue->resetCount();
  view->stepPackages();
  EXPECT_EQ(queue->resetCount(), resets + 1);
  ASSERT_NE(package->curConnection(), nullptr);
  EXPECT_TRUE(package->curConnection()->containsNode(package->source()));
  EXPECT_EQ(package->curConnection()->numPackages(), 1);
  EXPECT_EQ(package->proportion(), 0.0f);
  EXPECT_TRUE(AllWeightsAtRest(*view)) << "a package leaving its source has no hop to count";
}

TEST(Traffic, ArrivalCountsTheHopAndRoutesOnward) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 4);
  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *package, nodes[0], nodes[1], 1.0f);
  VeinGlowConnection* arrivedBy = ConnectionBetween(*view, nodes[0], nodes[1]);
  view->stepPackages();
  EXPECT_EQ(arrivedBy->storedWeight(), 2.0);
  EXPECT_EQ(arrivedBy->numPackages(), 0);
  ASSERT_NE(package->curConnection(), nullptr);
  EXPECT_TRUE(package->curConnection()->containsNode(nodes[1]));
  EXPECT_EQ(view->deliveredPackages(), 0.0);
}

TEST(Traffic, DeliveryCountsTheTripAcrossTheWrapOfTheTickCounter) {
  StartedView view = EmptyView();
  // Both nodes at one point: the connection has length 0, so a package crosses it in one step.
  VeinGlowNode* a = AddNodeAt(*view, 300, 300);
  VeinGlowNode* b = AddNodeAt(*view, 300, 300);
  Access::step(*view) = 4294967295u;
  std::shared_ptr<VeinGlowPackage> package = view->generatePackageIsDeath(false);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->startStep(), 4294967295u);
  Access::step(*view) = 0;  // the end of the birth tick

  view->step();  // mStep 0: routed
  EXPECT_NE(package->curConnection(), nullptr);
  view->step();  // mStep 1: crosses the connection
  EXPECT_NE(package->curNode(), nullptr);
  EXPECT_EQ(view->deliveredPackages(), 0.0);
  VeinGlowConnection* connection = ConnectionBetween(*view, a, b);
  view->step();  // mStep 2: delivered, three ticks after its birth
  EXPECT_FALSE(view->packages().contains(package.get()));
  EXPECT_EQ(package->curConnection(), nullptr);
  EXPECT_EQ(package->curNode(), nullptr);
  EXPECT_EQ(connection->numPackages(),
            std::count_if(view->packages().begin(), view->packages().end(),
                          [connection](const auto& p) { return p->curConnection() == connection; }));
  EXPECT_EQ(view->deliveredPackages(), 1.0);
  EXPECT_EQ(view->packageSteps(), 3.0);
  EXPECT_EQ(view->stepCount(), 3u);
}

TEST(Traffic, ThePackageOfDeathCondemnsOnlyWhileMoreThanThreeNodesLive) {
  for (int liveCount : {4, 3}) {
    SCOPED_TRACE(liveCount);
    StartedView view = EmptyView();
    std::vector<VeinGlowNode*> nodes = AddSquare(*view, liveCount);
    std::shared_ptr<VeinGlowPackage> death = MakePackageOfDeath(*view, nodes[0], nodes[2]);
    view->stepPackages();
    if (liveCount == 4) {
      ASSERT_EQ(view->destroyNodesList().size(), 1u);
      EXPECT_EQ(view->destroyNodesList().front().get(), nodes[0]);
      EXPECT_EQ(view->nodes().size(), 3u);
    } else {
      EXPECT_TRUE(view->destroyNodesList().empty());
      EXPECT_EQ(view->nodes().size(), 3u);
    }
    EXPECT_NE(death->curConnection(), nullptr) << "routed onward like any package";
    EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
  }
}

TEST(Traffic, ThePackageOfDeathOnItsDestinationIsRedirectedWhileItCondemns) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 5);
  std::shared_ptr<VeinGlowPackage> death = MakePackageOfDeath(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *death, nodes[0], nodes[2], 1.0f);
  view->stepPackages();
  ASSERT_EQ(view->destroyNodesList().size(), 1u);
  EXPECT_EQ(view->destroyNodesList().front().get(), nodes[2]);
  EXPECT_NE(death->destination(), nodes[2]);
  EXPECT_TRUE(view->packages().contains(death.get()));
  EXPECT_EQ(view->deliveredPackages(), 0.0);
  ASSERT_NE(death->curConnection(), nullptr) << "pushed and routed, not delivered";
  EXPECT_TRUE(death->curConnection()->containsNode(nodes[2]));
  EXPECT_EQ(ConnectionBetween(*view, nodes[0], nodes[2])->storedWeight(), 2.0);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, ThePackageOfDeathRedirectsThePackagesBoundForTheNodeBeforeItself) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    StartedView view = EmptyView();
    std::vector<VeinGlowNode*> nodes = AddSquare(*view, 5);
    std::shared_ptr<VeinGlowPackage> death = MakePackageOfDeath(*view, nodes[0], nodes[2]);
    PutOnConnection(*view, *death, nodes[0], nodes[2], 1.0f);
    std::shared_ptr<VeinGlowPackage> bound = PlacePackage(*view, nodes[1], nodes[2]);

    // Replay: condemning nodes[2] redirects the package standing on nodes[1] first, then the
    // package of death gets its own new destination; whatever order the packages are visited in.
    const std::vector<VeinGlowNode*> live = {nodes[0], nodes[1], nodes[3], nodes[4]};
    srandom(seed);
    VeinGlowNode* boundTo = nullptr;
    do {
      boundTo = live[static_cast<size_t>(RandomInt(4))];
    } while (boundTo == nodes[1]);
    VeinGlowNode* deathTo = live[static_cast<size_t>(RandomInt(4))];
    const long nextDraw = random();

    srandom(seed);
    view->stepPackages();
    EXPECT_EQ(bound->destination(), boundTo);
    EXPECT_EQ(death->destination(), deathTo);
    EXPECT_EQ(random(), nextDraw);
  }
}

TEST(Traffic, ThePackageOfDeathIsDeliveredForGoodAtThreeNodes) {
  StartedView view = EmptyView();
  Access::createDestroyNodes(*view) = true;
  Access::hasPackageOfDeath(*view) = true;
  Access::optimalNodeCount(*view) = 3;
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 3);
  std::shared_ptr<VeinGlowPackage> death = MakePackageOfDeath(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *death, nodes[0], nodes[2], 1.0f);
  view->stepPackages();
  EXPECT_FALSE(view->packages().contains(death.get()));
  EXPECT_EQ(view->deliveredPackages(), 1.0);
  EXPECT_TRUE(view->destroyNodesList().empty());
  // It never comes back, though the view still holds it.
  RunTicks(*view, 300);
  EXPECT_EQ(view->packageOfDeath(), death);
  EXPECT_FALSE(view->packages().contains(death.get()));
  EXPECT_EQ(death->curNode(), nullptr);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, TwoNodesWithoutTurnoverDeliverEveryPackageInOneHop) {
  StartedView view = MakeStartedView(VGMakeRect(0, 0, 1024, 768), 2, false, false, 17);
  // The connection each package was first put on; it must never take another.
  std::map<const VeinGlowPackage*, std::weak_ptr<VeinGlowPackage>> seen;
  std::map<const VeinGlowPackage*, const VeinGlowConnection*> firstConnection;
  RunTicks(*view, 3000, [&](int64_t) {
    for (const auto& package : view->packages()) {
      const VeinGlowConnection* c = package->curConnection();
      if (c == nullptr) continue;
      auto [it, inserted] = firstConnection.emplace(package.get(), c);
      EXPECT_EQ(it->second, c);
      seen[package.get()] = package;
      VeinGlowNode* standing = package->curNode();
      if (standing != nullptr) {
        EXPECT_EQ(standing, package->destination()) << "arrived anywhere but its destination";
      }
    }
    // Forget packages that are gone, so a new one at the same address starts afresh.
    for (auto it = seen.begin(); it != seen.end();) {
      if (it->second.expired()) {
        firstConnection.erase(it->first);
        it = seen.erase(it);
      } else {
        ++it;
      }
    }
    return !::testing::Test::HasFailure();
  });
  EXPECT_GT(view->deliveredPackages(), 0.0);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, AHopDecaysInTheTickThatCountedItAndTheNewConnectionWaitsAtItsStart) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 3);
  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *package, nodes[0], nodes[1], 1.0f);  // arrived on nodes[1]
  VeinGlowConnection* arrivedBy = ConnectionBetween(*view, nodes[0], nodes[1]);

  view->step();
  // Counted in the package step (2.0), then decayed with every other connection.
  EXPECT_EQ(arrivedBy->storedWeight(), (2.0 - 1.0) * 0.99 + 1.0);
  // The decay keeps a cost only when it is the one the decayed weight gives (72 at 2.0 and at
  // 1.99 for a side of 100).
  const uint32_t cached = arrivedBy->cachedCost();
  arrivedBy->forgetCost();
  EXPECT_EQ(cached, arrivedBy->cost());
  EXPECT_EQ(cached, 72u);
  // Routed in the pass, moved only from the next tick on.
  ASSERT_NE(package->curConnection(), nullptr);
  EXPECT_NE(package->curConnection(), arrivedBy);
  EXPECT_EQ(package->proportion(), 0.0f);
  EXPECT_EQ(view->stepCount(), 1u);
}

// Every cost a connection caches is the one its weight, ends and flag give under the curves in
// force: none left from before a decay that changed it, or from before a change of the curves.
::testing::AssertionResult CachesHoldTheirCosts(VeinGlowView& view) {
  for (const auto& [node, array] : view.nodeConnectionDict()) {
    for (const auto& c : array) {
      const uint32_t cached = c->cachedCost();
      if (cached == kVeinGlowNoCost) continue;
      c->forgetCost();
      const uint32_t fresh = c->cost();
      if (cached != fresh) {
        return ::testing::AssertionFailure() << "connection " << c->node1()->id() << "-" << c->node2()->id()
                                             << " caches " << cached << " for a cost of " << fresh;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Traffic, CostsThatStayTheSameAreKeptFromTickToTickAndACurveChangeReachesEveryOne) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 4);
  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[0], nodes[2]);
  view->step();  // routed: the search fills the caches and the source's cost copies
  ASSERT_TRUE(nodes[0]->costCopiesValid());
  VeinGlowConnection* diagonal = ConnectionBetween(*view, nodes[1], nodes[3]);
  ASSERT_EQ(diagonal->cost(), 143u);  // side 100, weight 1.0

  // Nothing changed the weights of the source's connections: its costs and copies stay.
  view->step();
  EXPECT_TRUE(nodes[0]->costCopiesValid());
  EXPECT_EQ(diagonal->cachedCost(), 143u);
  EXPECT_TRUE(CachesHoldTheirCosts(*view));

  // Lengths squared over 25: the next pass must not see a cost of the old curve. A new package
  // makes the pass compute costs anew.
  VeinGlowConnection::setCurve(2, 1);
  PlacePackage(*view, nodes[1], nodes[3]);
  for (int tick = 0; tick < 3; ++tick) {
    view->step();
    EXPECT_TRUE(CachesHoldTheirCosts(*view)) << "tick " << tick;
  }
  EXPECT_NE(diagonal->cachedCost(), 143u);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
  VeinGlowConnection::setCurve(0, 1);
}

// A change of one connection's cost, a birth and a removal leave every node's cost copies valid
// (each holding its connection's cost, which the graph checker checks), so the next searches
// need not load the connections again.
TEST(Traffic, CostCopiesStayValidThroughHopsCondemnationsBirthsAndRemovals) {
  StartedView view = EmptyView();
  std::vector<VeinGlowNode*> nodes = AddSquare(*view, 5);
  auto allValid = [&] {
    std::vector<uint32_t> stale;
    for (const VeinGlowNodeList* list : {&view->nodes(), &view->destroyNodesList()}) {
      for (const auto& node : *list) {
        if (!node->costCopiesValid()) stale.push_back(node->id());
      }
    }
    return stale;
  };
  EXPECT_TRUE(allValid().empty()) << "after the births";

  std::shared_ptr<VeinGlowPackage> package = PlacePackage(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *package, nodes[0], nodes[1], 1.0f);  // arrives on nodes[1]: a hop
  view->step();
  EXPECT_EQ(ConnectionBetween(*view, nodes[0], nodes[1])->cachedCost(), 72u);  // weight 1.99
  EXPECT_TRUE(allValid().empty()) << "after a hop and its decay";
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());

  AddNodeAt(*view, 150, 150);
  EXPECT_TRUE(allValid().empty()) << "after a birth";
  view->addNodeToDestroyList(nodes[4]);
  EXPECT_TRUE(allValid().empty()) << "after a condemnation";
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
  view->scanNodeDestroyList();
  ASSERT_TRUE(view->destroyNodesList().empty());
  EXPECT_TRUE(allValid().empty()) << "after a removal";
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST(Traffic, PackagesBornInATickCarryItsNumberAndWaitOnTheirSource) {
  StartedView view = MakeStartedView(VGMakeRect(0, 0, 1024, 768), 100, false, false, 8);
  Access::step(*view) = 41;
  size_t born = 0;
  for (int tick = 0; tick < 20; ++tick) {
    std::set<const VeinGlowPackage*> before;
    for (const auto& p : view->packages()) before.insert(p.get());
    const uint32_t number = view->stepCount();
    view->step();
    EXPECT_EQ(view->stepCount(), number + 1);
    for (const auto& p : view->packages()) {
      if (before.count(p.get()) != 0) continue;
      ++born;
      EXPECT_EQ(p->startStep(), number);
      EXPECT_EQ(p->curConnection(), nullptr) << "routed in the tick of its birth";
      EXPECT_EQ(p->curNode(), p->source());
    }
  }
  EXPECT_GT(born, 0u);
}
