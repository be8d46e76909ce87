#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/LooseNode.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/ViewAccess.h"

namespace {

using Access = VeinGlowViewTestAccess;

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override { srandom(1234); }

  static std::shared_ptr<VeinGlowView> makeView(int32_t nodeCount) {
    std::shared_ptr<VeinGlowView> view = VeinGlowView::initWithFrame(VGMakeRect(-50.0, 20.0, 800.0, 600.0), false);
    Access::optimalNodeCount(*view) = nodeCount;
    return view;
  }

  static const VeinGlowConnectionList& arrayOf(VeinGlowView& view, const std::shared_ptr<VeinGlowNode>& node) {
    return view.nodeConnectionDict().at(node);
  }

  static size_t connectionCount(VeinGlowView& view) {
    size_t entries = 0;
    for (const auto& [node, connections] : view.nodeConnectionDict()) entries += connections.size();
    return entries / 2;
  }
};

TEST_F(GraphTest, GenerateNodesJoinsEveryPairOnce) {
  auto view = makeView(12);
  view->generateNodes();
  ASSERT_EQ(view->nodes().size(), 12u);
  EXPECT_EQ(connectionCount(*view), 66u);
  EXPECT_TRUE(GraphInvariantsHold(*view));
  const VGRect b = view->bounds();
  for (size_t i = 0; i < view->nodes().size(); ++i) {
    const auto& node = view->nodes()[i];
    EXPECT_EQ(node->id(), view->nodes()[0]->id() + i);
    EXPECT_GE(node->pos().x, b.minX());
    EXPECT_LE(node->pos().x, b.maxX());
    EXPECT_GE(node->pos().y, b.minY());
    EXPECT_LE(node->pos().y, b.maxY());
    for (const auto& c : arrayOf(*view, node)) {
      EXPECT_EQ(c->storedWeight(), 1.0);
      EXPECT_FALSE(c->willRemove());
    }
  }
}

TEST_F(GraphTest, ANodeIsPlacedFromTheVerticalDrawFirst) {
  auto view = makeView(1);
  srandom(99);
  const double v = random() / 2147483647.0;
  const double u = random() / 2147483647.0;
  srandom(99);
  view->generateNode();
  const VGPoint pos = view->nodes().at(0)->pos();
  const VGRect b = view->bounds();  // the view's own coordinates: origin 0, the frame's size
  EXPECT_EQ(pos.y, v * (b.maxY() - b.minY()) + b.minY());
  EXPECT_EQ(pos.x, (b.maxX() - b.minX()) * u + b.minX());
  EXPECT_NE(v, u);
}

TEST_F(GraphTest, ArraysListConnectionsInOrderOfCreation) {
  auto view = makeView(0);
  view->generateNodeAtPoint({1.0, 1.0});
  EXPECT_TRUE(arrayOf(*view, view->nodes()[0]).empty());
  for (int i = 0; i < 4; ++i) view->generateNodeAtPoint({2.0 + i, 1.0});
  const VeinGlowNodeList nodes = view->nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const VeinGlowConnectionList& array = arrayOf(*view, nodes[i]);
    size_t slot = 0;
    for (size_t j = 0; j < nodes.size(); ++j) {
      if (j == i) continue;
      const auto& c = array.at(slot++);
      EXPECT_EQ(c->otherNodeFor(nodes[i].get()), nodes[j].get()) << "node " << i << ", entry " << slot - 1;
      // The younger node is always node2 and takes its connections at birth.
      EXPECT_EQ(c->node2(), nodes[std::max(i, j)].get());
    }
  }
}

TEST_F(GraphTest, ANodeBornAmongCondemnedNodesGetsWillRemoveConnectionsToThem) {
  auto view = makeView(6);
  view->generateNodes();
  const VeinGlowNodeList before = view->nodes();
  CondemnNodeForTesting(*view, 4);
  CondemnNodeForTesting(*view, 1);
  EXPECT_TRUE(GraphInvariantsHold(*view));

  view->generateNode();
  ASSERT_TRUE(GraphInvariantsHold(*view));
  const auto& born = view->nodes().back();
  const VeinGlowConnectionList& array = arrayOf(*view, born);
  // Four live nodes in list order, then the condemned in order of condemnation.
  const std::vector<VeinGlowNode*> expected = {before[0].get(), before[2].get(), before[3].get(),
                                               before[5].get(), before[4].get(), before[1].get()};
  ASSERT_EQ(array.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(array[k]->node1(), expected[k]) << "entry " << k;
    EXPECT_EQ(array[k]->node2(), born.get());
    EXPECT_EQ(array[k]->willRemove(), k >= 4) << "entry " << k;
    // Each stands at the end of the other end's array.
    EXPECT_EQ(arrayOf(*view, view->nodeConnectionDict().find(expected[k])->first).back(), array[k]);
  }

  for (int i = 0; i < 3; ++i) view->generateNode();
  CondemnNodeForTesting(*view, view->nodes().size() - 1);
  view->generateNode();
  EXPECT_TRUE(GraphInvariantsHold(*view));
  EXPECT_EQ(connectionCount(*view), 11u * 10u / 2u);
}

// gID starts at 0 when the process loads, so this runs in a process of its own.
TEST(GraphDeathTest, TheFirstNodesOfAProcessHaveIds0And1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto first = LooseNode({1.0, 2.0});
        auto second = LooseNode({3.0, 4.0});
        _exit(first->id() == 0 && second->id() == 1 && gID == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GraphTest, NodeIdsContinueAcrossViews) {
  auto first = makeView(3);
  first->generateNodes();
  auto second = makeView(2);
  second->generateNodes();
  const uint32_t start = first->nodes()[0]->id();
  EXPECT_EQ(first->nodes()[2]->id(), start + 2);
  EXPECT_EQ(second->nodes()[0]->id(), start + 3);
  EXPECT_EQ(second->nodes()[1]->id(), start + 4);
  EXPECT_EQ(gID, start + 5);
}

TEST_F(GraphTest, NoNodesForACountOfZeroOrLess) {
  for (int32_t count : {0, -1, -100}) {
    auto view = makeView(count);
    const uint32_t next = gID;
    view->generateNodes();
    EXPECT_TRUE(view->nodes().empty()) << count;
    EXPECT_TRUE(view->nodeConnectionDict().empty()) << count;
    EXPECT_EQ(gID, next);
  }
}

// Nodes 0..3 by age; the oldest (0) and node 2 condemned.
class VisitTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    view = makeView(4);
    view->generateNodes();
    nodes = view->nodes();
    CondemnNodeForTesting(*view, 2);
    CondemnNodeForTesting(*view, 0);
  }

  VeinGlowConnection& between(size_t older, size_t younger) {
    return *ConnectionBetween(*view, nodes[older].get(), nodes[younger].get());
  }

  std::shared_ptr<VeinGlowView> view;
  VeinGlowNodeList nodes;
};

TEST_F(VisitTest, EachConnectionWithALiveOlderEndIsVisitedOnce) {
  view->makeConnectionsPerformSelector(&VeinGlowConnection::incrementWeight);
  // Older end live: visited once, whatever the younger end is.
  EXPECT_EQ(between(1, 2).storedWeight(), 2.0);  // younger end condemned
  EXPECT_EQ(between(1, 3).storedWeight(), 2.0);
  // Older end condemned: never visited, even with a live younger end.
  EXPECT_EQ(between(0, 1).storedWeight(), 1.0);
  EXPECT_EQ(between(0, 3).storedWeight(), 1.0);
  EXPECT_EQ(between(2, 3).storedWeight(), 1.0);
  EXPECT_EQ(between(0, 2).storedWeight(), 1.0);
}

TEST_F(VisitTest, DegradeConnectionsDecaysOnlyWhatIsVisited) {
  for (auto* c : {&between(0, 1), &between(1, 2), &between(1, 3), &between(2, 3)}) c->incrementWeight();
  view->degradeConnections();
  EXPECT_DOUBLE_EQ(between(1, 2).storedWeight(), 1.99);
  EXPECT_DOUBLE_EQ(between(1, 3).storedWeight(), 1.99);
  EXPECT_EQ(between(1, 3).cachedCost(), kVeinGlowNoCost);
  EXPECT_EQ(between(0, 1).storedWeight(), 2.0);
  EXPECT_EQ(between(2, 3).storedWeight(), 2.0);
}

TEST_F(GraphTest, DecayStatsShrinksBothSumsByOnePercent) {
  auto view = makeView(0);
  Access::packageSteps(*view) = 10.0;
  Access::deliveredPackages(*view) = 1.0;
  view->decayStats();
  EXPECT_EQ(view->packageSteps(), 10.0 * 0.99);
  EXPECT_EQ(view->deliveredPackages(), 0.99);
  view->decayStats();
  EXPECT_EQ(view->deliveredPackages(), 0.99 * 0.99);
}

}  // namespace

namespace {

// The checker is what later tests of turnover lean on, so it must notice a broken graph.
TEST_F(GraphTest, TheInvariantCheckerNoticesABrokenGraph) {
  auto view = makeView(4);
  view->generateNodes();
  auto& dict = VeinGlowNetworkTestAccess::brokenMap(Access::network(*view));
  const auto& nodes = view->nodes();

  auto dropped = dict.at(nodes[1]).back();
  dict.at(nodes[1]).pop_back();
  EXPECT_FALSE(GraphInvariantsHold(*view));
  dict.at(nodes[1]).push_back(dropped);
  ASSERT_TRUE(GraphInvariantsHold(*view));

  dict.at(nodes[3]).front()->setWillRemove();
  EXPECT_FALSE(GraphInvariantsHold(*view));
  dict.at(nodes[3]).front() = VeinGlowConnection::connectionWithNode(nodes[0].get(), nodes[3].get());
  EXPECT_FALSE(GraphInvariantsHold(*view));  // 0-3 now stands as two objects
}

}  // namespace
