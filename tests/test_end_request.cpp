// labels: tsan
// The process is ending: a tick under way routes nothing more and stops after its routing pass,
// and the view still stops in order. The request cannot be undone, so this program makes it once.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
#include "routing/RoutingSlots.h"
#include "support/NetworkBuilder.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

TEST(EndRequest, TheTickUnderWayLeavesItsPackagesWhereTheyStandAndTheViewStillStops) {
  ScenarioSettings settings;
  settings.numNodes = 60;
  settings.workers = 4;
  settings.seed = 23;
  StartedView view = MakeStartedView(settings);
  // Until some package has arrived on a node: the next tick's pass is to route it on.
  auto someStand = [&] {
    for (const auto& package : VeinGlowViewTestAccess::packages(*view).snapshot()) {
      if (package->curNode() != nullptr) return true;
    }
    return false;
  };
  RunTicks(*view, 2000, [&](int64_t) { return !someStand(); });

  // The packages that stand on a node wait for this tick's pass.
  struct Place {
    VeinGlowNode* node;
    VeinGlowConnection* connection;
  };
  std::map<VeinGlowPackage*, Place> standing;
  std::map<VeinGlowPackage*, std::shared_ptr<VeinGlowPackage>> keep;
  for (const auto& package : VeinGlowViewTestAccess::packages(*view).snapshot()) {
    keep[package.get()] = package;
    if (package->curNode() != nullptr) standing[package.get()] = {package->curNode(), package->curConnection()};
  }
  ASSERT_FALSE(standing.empty());
  const uint32_t stepBefore = VeinGlowViewTestAccess::step(*view);
  const size_t packagesBefore = keep.size();

  // A search of a network as large as this one's arrays routes as ever until the end is asked for;
  // then it gives up and finds nothing, rather than keep the end waiting for a long pass.
  std::shared_ptr<VeinGlowView> large = VeinGlowView::initWithFrame(VGMakeRect(0, 0, 640, 480), false);
  ASSERT_NE(large, nullptr);
  std::vector<VeinGlowNode*> largeNodes;
  for (int k = 0; k < 300; ++k) largeNodes.push_back(AddNodeAt(*large, (k * 37) % 640, (k * 53) % 480));
  ASSERT_GE(NodeGetThreadID(&large->network()), 0);
  EXPECT_NE(large->searchConnectionFrom(largeNodes.front(), largeNodes.back()), nullptr);

  EXPECT_FALSE(VGEndRequested());
  VGRequestEnd();
  EXPECT_TRUE(VGEndRequested());
  EXPECT_EQ(large->searchConnectionFrom(largeNodes.front(), largeNodes.back()), nullptr);
  NodeThreadIDCleanup(&large->network());
  view->step();

  // Unrouted: every package that stood on a node and was not delivered stands there still, on the
  // connection it came by. The rest of the tick did not run: no tick counted, no package born.
  int stillStanding = 0;
  for (const auto& package : VeinGlowViewTestAccess::packages(*view).snapshot()) {
    auto before = standing.find(package.get());
    if (before == standing.end()) continue;
    EXPECT_EQ(package->curNode(), before->second.node);
    EXPECT_EQ(package->curConnection(), before->second.connection);
    ++stillStanding;
  }
  EXPECT_GT(stillStanding, 0);
  EXPECT_EQ(VeinGlowViewTestAccess::step(*view), stepBefore);
  EXPECT_LE(VeinGlowViewTestAccess::packages(*view).size(), packagesBefore);

  // Stop pushes its stop markers as ever, and every worker ends on one.
  view->stopAnimation();
  EXPECT_EQ(view->packagesToRoute(), nullptr);
  EXPECT_FALSE(view->isAnimating());
}
