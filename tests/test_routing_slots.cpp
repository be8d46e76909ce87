// labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "support/LooseNode.h"
#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "routing/RoutingSlots.h"
#include "support/ViewAccess.h"

namespace {

// Four slots per node, fixed before the first node of this process exists.
const bool kFourSlots = VeinGlowNode::SetProcessorCountForTesting(4);

std::shared_ptr<VeinGlowView> MakeView() {
  auto view = VeinGlowView::initWithFrame(VGMakeRect(0, 0, 400, 300), false);
  EXPECT_NE(view, nullptr);
  return view;
}

// The number a brand-new thread gets at its first search for the view (and keeps at its next).
int32_t NumberOfNewThread(const VeinGlowView* view) {
  int32_t first = -1, second = -1;
  std::thread([&] {
    first = NodeGetThreadID(&view->network());
    second = NodeGetThreadID(&view->network());
  }).join();
  EXPECT_EQ(first, second) << "a thread keeps its number";
  return first;
}

class RoutingSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gProcessorCount, 4) << kFourSlots; }
};

TEST_F(RoutingSlotsTest, ThreadsAreNumberedInOrderOfTheirFirstSearch) {
  auto view = MakeView();
  for (int32_t expected = 0; expected < 4; ++expected) EXPECT_EQ(NumberOfNewThread(view.get()), expected);
  NodeThreadIDCleanup(&view->network());
}

TEST_F(RoutingSlotsTest, EachViewNumbersItsThreadsFromZero) {
  auto a = MakeView();
  auto b = MakeView();
  EXPECT_EQ(NumberOfNewThread(a.get()), 0);
  EXPECT_EQ(NumberOfNewThread(b.get()), 0);
  EXPECT_EQ(NumberOfNewThread(a.get()), 1);
  EXPECT_EQ(NumberOfNewThread(a.get()), 2);
  EXPECT_EQ(NumberOfNewThread(b.get()), 1);
  NodeThreadIDCleanup(&a->network());
  NodeThreadIDCleanup(&b->network());
}

TEST_F(RoutingSlotsTest, CleanupStartsTheNumberingAgain) {
  auto view = MakeView();
  EXPECT_EQ(NumberOfNewThread(view.get()), 0);
  EXPECT_EQ(NumberOfNewThread(view.get()), 1);
  NodeThreadIDCleanup(&view->network());
  EXPECT_EQ(NumberOfNewThread(view.get()), 0);
  EXPECT_EQ(NumberOfNewThread(view.get()), 1);
  NodeThreadIDCleanup(&view->network());
  NodeThreadIDCleanup(&view->network());  // nothing left to forget
  EXPECT_EQ(NumberOfNewThread(view.get()), 0);
  NodeThreadIDCleanup(&view->network());
}

TEST_F(RoutingSlotsTest, ThreadsNumberedAtTheSameMomentGetDifferentNumbers) {
  auto view = MakeView();
  std::vector<int32_t> numbers(4, -1);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { numbers[k] = NodeGetThreadID(&view->network()); });
  for (auto& t : threads) t.join();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3}));
  NodeThreadIDCleanup(&view->network());
}

// Every slot has a line of its own after the node's fields, inside the block; the slots of the
// first half of the threads (all that run when half the processors route) are never in
// neighbouring lines, which the processor fetches in pairs.
TEST_F(RoutingSlotsTest, EachSlotHasALineOfItsOwnAndTheFirstHalfAreNeverNeighbours) {
  std::vector<size_t> lines;
  for (int32_t s = 0; s < gProcessorCount; ++s) {
    const size_t offset = VeinGlowNode::slotOffset(s);
    EXPECT_EQ(offset % VeinGlowNode::kSlotStride, 0u) << "slot " << s;
    lines.push_back(offset / VeinGlowNode::kSlotStride);
  }
  EXPECT_EQ(lines, (std::vector<size_t>{1, 3, 2, 4}));
  auto node = LooseNode({0.0, 0.0});
  for (int32_t s = 0; s < gProcessorCount; ++s) {
    EXPECT_EQ(reinterpret_cast<char*>(&node->slot(s)), reinterpret_cast<char*>(node.get()) + VeinGlowNode::slotOffset(s));
  }
}

// A new node reads cost 0 and prev none in every slot, also when its memory held a node whose
// slots searches had written.
TEST_F(RoutingSlotsTest, ANewNodesSlotsAreAllZero) {
  auto view = MakeView();
  std::vector<std::shared_ptr<VeinGlowNode>> old;
  for (int k = 0; k < 8; ++k) old.push_back(LooseNode({double(k), 0.0}));
  for (const auto& node : old) {
    for (int32_t s = 0; s < 4; ++s) node->slot(s) = VeinGlowNodePerThread{77u + static_cast<uint32_t>(s), node->id(), node.get()};
  }
  old.clear();
  for (int k = 0; k < 8; ++k) view->generateNodeAtPoint({double(10 * k), 5.0});
  for (const auto& node : view->nodes()) {
    for (int32_t s = 0; s < 4; ++s) {
      EXPECT_EQ(node->slot(s).cost, 0u) << "slot " << s;
      EXPECT_EQ(node->slot(s).prev, nullptr) << "slot " << s;
      EXPECT_EQ(node->slot(s).prevID, 0u) << "slot " << s;
    }
  }
}

// A fifth thread for a view with four slots is reported and routes nothing: it must not reach
// into the slot array with index 4.
TEST_F(RoutingSlotsTest, AThreadBeyondTheSlotCountTouchesNoSlot) {
  auto view = MakeView();
  view->generateNodeAtPoint({10, 10});
  view->generateNodeAtPoint({20, 10});
  view->generateNodeAtPoint({30, 10});
  const VeinGlowNodeList& nodes = view->nodes();
  for (const auto& node : nodes) {
    for (int32_t s = 0; s < 4; ++s) node->slot(s) = VeinGlowNodePerThread{1000u + static_cast<uint32_t>(s), nodes[0]->id(), nodes[0].get()};
  }
  for (int k = 0; k < 4; ++k) NumberOfNewThread(view.get());

  VGLogCapture log;
  VeinGlowConnection* hop = reinterpret_cast<VeinGlowConnection*>(1);
  std::string printed = "not called";
  int32_t number = -1;
  std::thread([&] {
    number = NodeGetThreadID(&view->network());
    hop = view->searchConnectionFrom(nodes[0].get(), nodes[2].get());
    printed = view->printNodes();
  }).join();
  EXPECT_EQ(number, 4);
  EXPECT_EQ(hop, nullptr);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Attempted to get ID for thread #5, more than allowed!"}));
  for (const auto& node : nodes) {
    for (int32_t s = 0; s < 4; ++s) {
      EXPECT_EQ(node->slot(s).cost, 1000u + static_cast<uint32_t>(s));
      EXPECT_EQ(node->slot(s).prev, nodes[0].get());
    }
  }
  NodeThreadIDCleanup(&view->network());
}

}  // namespace
