#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "routing/VisitedNodeSet.h"
#include "simulation/VeinGlowNode.h"

namespace {

TEST(VisitedNodeSetTest, MembershipGrowthAndClearing) {
  std::vector<std::shared_ptr<VeinGlowNode>> nodes;
  for (int k = 0; k < 1000; ++k) nodes.push_back(VeinGlowNode::initWithPos({double(k), 0.0}));
  VisitedNodeSet set;
  for (int round = 0; round < 3; ++round) {
    // Every other node, well past the table's first size.
    for (size_t k = 0; k < nodes.size(); k += 2) EXPECT_TRUE(set.addNode(nodes[k].get()));
    for (size_t k = 0; k < nodes.size(); k += 2) EXPECT_FALSE(set.addNode(nodes[k].get()));
    EXPECT_EQ(set.count(), 500u);
    for (size_t k = 0; k < nodes.size(); ++k) ASSERT_EQ(set.containsNode(nodes[k].get()), k % 2 == 0) << k;
    set.removeAllObjects();
    EXPECT_EQ(set.count(), 0u);
    for (const auto& node : nodes) ASSERT_FALSE(set.containsNode(node.get()));
  }
}

}  // namespace
