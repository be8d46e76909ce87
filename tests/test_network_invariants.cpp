// The network checker notices each package rule broken by hand, and passes a sound network.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/NetworkInvariants.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {
using Access = VeinGlowViewTestAccess;

class NetworkInvariantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) nodes.push_back(AddNodeAt(*view, 100.0 * (i + 1), 100.0 + 50.0 * (i % 2)));
  }

  // True when some reported line contains the text.
  bool Reports(const std::string& text) {
    std::vector<std::string> broken = CheckNetworkInvariants(*view);
    return std::any_of(broken.begin(), broken.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  StartedView view = MakeStartedView(ScenarioSettings{VGMakeRect(0, 0, 640, 480), false, 0, false, false, 1, 2, {}});
  std::vector<VeinGlowNode*> nodes;
};
}  // namespace

TEST_F(NetworkInvariantsTest, ASoundNetworkPasses) {
  auto travelling = PlacePackage(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *travelling, nodes[0], nodes[1], 0.5f);
  PlacePackage(*view, nodes[3], nodes[1]);
  EXPECT_EQ(CheckNetworkInvariants(*view), std::vector<std::string>{});
}

TEST_F(NetworkInvariantsTest, APackageBoundForACondemnedNodeItIsNotArrivingAt) {
  auto arriving = PlacePackage(*view, nodes[0], nodes[3]);
  PutOnConnection(*view, *arriving, nodes[0], nodes[3], 0.5f);
  CondemnNodeForTesting(*view, 3);  // condemns without redirecting anything
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty()) << "arriving on the connection into it is allowed";
  PlacePackage(*view, nodes[1], nodes[3]);
  EXPECT_TRUE(Reports("bound for a node that is not live"));
}

TEST_F(NetworkInvariantsTest, APackageOnAConnectionThatLeftTheGraph) {
  auto package = PlacePackage(*view, nodes[0], nodes[1]);
  PutOnConnection(*view, *package, nodes[3], nodes[1], 0.5f);
  // Take nodes[3] out of the graph as turnover does, which its connection would refuse while it
  // counts the package: the count is held back over the removal. The node and its connections
  // are kept alive here so that nothing dangles.
  std::shared_ptr<VeinGlowNode> removed = Access::nodes(*view).back();
  VeinGlowConnectionList kept = view->nodeConnectionDict().at(removed);
  VeinGlowConnection* carrying = package->curConnection();
  carrying->removePackage(package.get());
  view->addNodeToDestroyList(removed.get());
  view->scanNodeDestroyList();
  carrying->addPackage(package.get());
  ASSERT_EQ(view->nodeConnectionDict().count(removed), 0u);
  ASSERT_TRUE(GraphInvariantsHold(*view));
  EXPECT_TRUE(Reports("on a connection that is no longer in the graph"));
  package->setConnection(nullptr, false);
}

TEST_F(NetworkInvariantsTest, APackageCountThatDisagreesWithThePackages) {
  auto package = PlacePackage(*view, nodes[0], nodes[2]);
  PutOnConnection(*view, *package, nodes[0], nodes[1], 0.5f);
  VeinGlowConnection* counted = ConnectionBetween(*view, nodes[1], nodes[2]);
  counted->addPackage(nullptr);
  EXPECT_TRUE(Reports("counts 1 packages but carries 0"));
  counted->removePackage(nullptr);
  // A package taken out of the set without leaving its connection is noticed too.
  Access::packages(*view).erase(package.get());
  EXPECT_TRUE(Reports("counts 1 packages but carries 0"));
  package->setConnection(nullptr, false);
}

TEST_F(NetworkInvariantsTest, APackageOfDeathThatLeftThePackagesUndelivered) {
  auto death = PlacePackage(*view, nodes[0], nodes[2]);
  death->setPackageOfDeath();
  Access::packageOfDeath(*view) = death;
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
  Access::packages(*view).erase(death.get());
  EXPECT_TRUE(Reports("package of death has left the packages without being delivered"));
  // Delivered, it may stay with the view outside the packages.
  death->setConnection(nullptr, false);
  EXPECT_TRUE(CheckNetworkInvariants(*view).empty());
}

TEST_F(NetworkInvariantsTest, ABrokenGraphRuleIsReported) {
  VeinGlowNodeList& condemned = VeinGlowNetworkTestAccess::brokenDestroyList(Access::network(*view));
  condemned.push_back(Access::nodes(*view).front());
  EXPECT_TRUE(Reports("rule 1"));
  condemned.clear();
}
