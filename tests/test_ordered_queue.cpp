// labels: core
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "support/LooseNode.h"
#include "routing/VeinGlowOrderedQueue.h"
#include "simulation/VeinGlowNode.h"

namespace {

// The ordering the heap must follow, written out independently of the queue: smaller value
// first, and on equal values the higher address first.
bool ReferenceLess(const VGOQNode& a, const VGOQNode& b) {
  if (a.value != b.value) return a.value > b.value;
  return reinterpret_cast<uintptr_t>(a.object) < reinterpret_cast<uintptr_t>(b.object);
}

class OrderedQueueTest : public ::testing::Test {
 protected:
  // n nodes, sorted by address so that objects[k] lies below objects[k + 1].
  std::vector<VeinGlowNode*> makeObjects(size_t n) {
    std::vector<VeinGlowNode*> objects;
    for (size_t k = 0; k < n; ++k) {
      mKeep.push_back(LooseNode({double(k), 0.0}));
      objects.push_back(mKeep.back().get());
    }
    std::sort(objects.begin(), objects.end(),
              [](VeinGlowNode* a, VeinGlowNode* b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); });
    return objects;
  }

  std::vector<std::shared_ptr<VeinGlowNode>> mKeep;
};

TEST_F(OrderedQueueTest, SmallestValueFirstAndHigherAddressWinsTies) {
  auto o = makeObjects(4);  // o[0] < o[1] < o[2] < o[3] by address
  // The tie goes by address whichever of the two 3s was added first.
  for (bool higherAddedFirst : {true, false}) {
    SCOPED_TRACE(higherAddedFirst);
    VeinGlowOrderedQueue q;
    q.addObject(o[3], 7);
    q.addObject(higherAddedFirst ? o[1] : o[0], 3);
    q.addObject(o[2], 5);
    q.addObject(higherAddedFirst ? o[0] : o[1], 3);
    EXPECT_EQ(q.count(), 4u);
    EXPECT_EQ(q.pop(), o[1]);  // of the two 3s, the higher address
    EXPECT_EQ(q.pop(), o[0]);
    EXPECT_EQ(q.pop(), o[2]);
    EXPECT_EQ(q.pop(), o[3]);
    EXPECT_EQ(q.count(), 0u);
  }
}

TEST_F(OrderedQueueTest, SingleEntryAndEmptyQueue) {
  auto o = makeObjects(1);
  VeinGlowOrderedQueue q;
  EXPECT_EQ(q.pop(), nullptr);  // empty: nothing changes
  EXPECT_EQ(q.count(), 0u);
  q.addObject(o[0], 12);
  EXPECT_EQ(q.pop(), o[0]);
  EXPECT_EQ(q.count(), 0u);
  EXPECT_EQ(q.pop(), nullptr);
  EXPECT_EQ(q.count(), 0u);
}

TEST_F(OrderedQueueTest, ValuesCompareUnsigned) {
  auto o = makeObjects(2);
  VeinGlowOrderedQueue q;
  q.addObject(o[1], 4294967295u);
  q.addObject(o[0], 0);
  EXPECT_EQ(q.pop(), o[0]);
  EXPECT_EQ(q.pop(), o[1]);
}

TEST_F(OrderedQueueTest, SameObjectTwiceComesOutForEachValue) {
  auto o = makeObjects(2);
  VeinGlowOrderedQueue q;
  q.addObject(o[0], 9);
  q.addObject(o[0], 4);
  q.addObject(o[1], 6);
  EXPECT_EQ(q.pop(), o[0]);
  EXPECT_EQ(q.pop(), o[1]);
  EXPECT_EQ(q.pop(), o[0]);
  EXPECT_EQ(q.count(), 0u);
}

TEST_F(OrderedQueueTest, StorageDoublesFrom100) {
  auto o = makeObjects(1);
  VeinGlowOrderedQueue q;
  EXPECT_EQ(q.capacity(), 100u);
  for (uint32_t k = 0; k < 100; ++k) q.addObject(o[0], 500 - k);
  EXPECT_EQ(q.capacity(), 100u);
  q.addObject(o[0], 1000);
  EXPECT_EQ(q.capacity(), 200u);
  for (uint32_t k = 101; k < 200; ++k) q.addObject(o[0], k);
  EXPECT_EQ(q.capacity(), 200u);
  q.addObject(o[0], 7);
  EXPECT_EQ(q.capacity(), 400u);
  EXPECT_EQ(q.count(), 201u);
  // The entries survived the growth: all come out, in nondecreasing order.
  q.pop();
  EXPECT_EQ(q.entryAt(0).value, 101u);
  EXPECT_EQ(q.count(), 200u);
}

TEST_F(OrderedQueueTest, InterleavedAddsAndPopsAlwaysYieldTheSmallest) {
  auto o = makeObjects(8);
  std::mt19937 rng(7);
  VeinGlowOrderedQueue q;
  std::multiset<uint32_t> present;
  uint32_t added = 0, popped = 0;
  for (int round = 0; round < 2000; ++round) {
    if (present.empty() || rng() % 3 != 0) {
      uint32_t value = rng() % 50;
      q.addObject(o[rng() % o.size()], value);
      present.insert(value);
      ++added;
    } else {
      q.pop();
      ++popped;
      // The popped entry sits just past the live ones.
      ASSERT_EQ(q.entryAt(q.count()).value, *present.begin());
      present.erase(present.begin());
    }
    ASSERT_EQ(q.count(), added - popped);
  }
}

// The layout after every step equals the standard library's heap algorithms with the same
// ordering: deferred make-heap at the first pop, push-heap after it, pop-heap for every pop.
TEST_F(OrderedQueueTest, StorageOrderMatchesStandardHeapAlgorithms) {
  auto o = makeObjects(6);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    VeinGlowOrderedQueue q;
    std::vector<VGOQNode> reference;
    bool heapified = false;
    for (int round = 0; round < 400; ++round) {
      if (reference.empty() || rng() % 5 < 3) {
        VGOQNode entry{o[rng() % o.size()], static_cast<uint32_t>(rng() % 8)};  // many ties
        q.addObject(entry.object, entry.value);
        reference.push_back(entry);
        if (heapified) std::push_heap(reference.begin(), reference.end(), ReferenceLess);
      } else {
        if (!heapified) std::make_heap(reference.begin(), reference.end(), ReferenceLess);
        heapified = true;
        std::pop_heap(reference.begin(), reference.end(), ReferenceLess);
        VeinGlowNode* expected = reference.back().object;
        reference.pop_back();
        ASSERT_EQ(q.pop(), expected) << "seed " << seed << " round " << round;
      }
      ASSERT_EQ(q.count(), reference.size());
      for (uint32_t i = 0; i < q.count(); ++i) {
        ASSERT_EQ(q.entryAt(i).object, reference[i].object) << "seed " << seed << " round " << round << " index " << i;
        ASSERT_EQ(q.entryAt(i).value, reference[i].value);
      }
    }
  }
}

TEST_F(OrderedQueueTest, DescriptionListsEntriesInStorageOrder) {
  VeinGlowOrderedQueue q;
  EXPECT_EQ(q.description(), "VeinGlowOrderedQueue = (\n)\n");
  auto node = LooseNode({1.5, 2.0});
  q.addObject(node.get(), 42);
  q.addObject(node.get(), 7);
  const std::string form = node->description();
  EXPECT_EQ(q.description(), "VeinGlowOrderedQueue = (\n\t" + form + " = 42\n\t" + form + " = 7\n)\n");
}

TEST_F(OrderedQueueTest, RemoveAllObjectsBehavesLikeANewQueue) {
  auto o = makeObjects(4);
  VeinGlowOrderedQueue reused;
  for (uint32_t k = 0; k < 300; ++k) reused.addObject(o[k % 4], k % 11);
  reused.pop();
  reused.removeAllObjects();
  EXPECT_EQ(reused.count(), 0u);
  EXPECT_EQ(reused.pop(), nullptr);
  VeinGlowOrderedQueue fresh;
  const uint32_t values[] = {5, 3, 9, 3, 3, 1, 8};
  for (uint32_t k = 0; k < 7; ++k) {
    reused.addObject(o[k % 4], values[k]);
    fresh.addObject(o[k % 4], values[k]);
  }
  EXPECT_EQ(reused.description(), fresh.description());  // unordered again until the first pop
  while (fresh.count() > 0) ASSERT_EQ(reused.pop(), fresh.pop());
}

}  // namespace
