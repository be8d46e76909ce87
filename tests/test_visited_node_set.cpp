// labels: core
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/LooseNode.h"
#include "routing/VisitedNodeSet.h"
#include "simulation/VeinGlowNode.h"

namespace {

TEST(VisitedNodeSetTest, MembershipGrowthAndClearing) {
  std::vector<std::shared_ptr<VeinGlowNode>> nodes;
  for (int k = 0; k < 1000; ++k) nodes.push_back(LooseNode({double(k), 0.0}));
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

// A search marks numbered nodes by number and the others in the table; the table may grow in the
// middle of a search, which must keep this search's numbers and no earlier one's.
TEST(VisitedNodeSetTest, NumbersSurviveTheTablesGrowthAndClearing) {
  std::vector<std::shared_ptr<VeinGlowNode>> nodes;
  for (int k = 0; k < 600; ++k) nodes.push_back(LooseNode({double(k), 1.0}));
  VisitedNodeSet set;
  for (int round = 0; round < 3; ++round) {
    // Numbers settled in an earlier search, then forgotten.
    for (uint32_t number = 0; number < 40; ++number) EXPECT_TRUE(set.addNumber(number));
    set.removeAllObjects();
    for (uint32_t number = 0; number < 40; number += 2) EXPECT_TRUE(set.addNumber(number));
    EXPECT_FALSE(set.addNumber(4));
    for (const auto& node : nodes) EXPECT_TRUE(set.addNode(node.get()));  // grows the table
    EXPECT_EQ(set.count(), 20u + nodes.size());
    for (uint32_t number = 0; number < 50; ++number) ASSERT_EQ(set.containsNumber(number), number % 2 == 0 && number < 40) << number;
    for (const auto& node : nodes) ASSERT_TRUE(set.containsNode(node.get()));
    set.removeAllObjects();
    for (uint32_t number = 0; number < 40; ++number) ASSERT_FALSE(set.containsNumber(number));
  }
}

}  // namespace
