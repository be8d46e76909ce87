#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/FixedBlockPool.h"
#include "simulation/PackageRouter.h"
#include "simulation/VeinGlowResourceShortage.h"
#include "support/LooseNode.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/ViewAccess.h"

// Allocations that fail on demand, on the thread that asks for it: every operator new and every
// chunk of the pools, from the one numbered gAllocationsBeforeFailing on (counted from 0), until
// the test stops it. Everything else allocates as usual.
namespace {
thread_local long gAllocationsBeforeFailing = -1;  // -1: none fails

bool ThisAllocationFails() {
  if (gAllocationsBeforeFailing < 0) return false;
  if (gAllocationsBeforeFailing == 0) return true;
  --gAllocationsBeforeFailing;
  return false;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (ThisAllocationFails()) throw std::bad_alloc();
  size = size == 0 ? 1 : size;
  void* memory = alignment <= alignof(std::max_align_t)
                     ? std::malloc(size)
                     : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* TakeChunkUnlessFailing(size_t bytes) {
  return ThisAllocationFails() ? nullptr : FixedBlockPool::kSystemChunks.take(bytes);
}

// Every allocation from the count-th one on fails while it lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(long count) { gAllocationsBeforeFailing = count; }
  ~FailingAllocations() { gAllocationsBeforeFailing = -1; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};
}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

using Access = VeinGlowViewTestAccess;

// Seeded anew before each test, so node positions do not depend on which tests ran earlier.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override { srandom(1234); }

  // The view comes back without nodes. Its frame starts at (-50, 20) while its bounds start at 0,
  // so a node placed by frame coordinates instead of bounds would miss the expected position.
  static std::shared_ptr<VeinGlowView> makeView(int32_t nodeCount) {
    std::shared_ptr<VeinGlowView> view = VeinGlowView::initWithFrame(VGMakeRect(-50.0, 20.0, 800.0, 600.0), false);
    Access::optimalNodeCount(*view) = nodeCount;
    return view;
  }

  // Throws std::out_of_range when the node has no entry, so a missing list fails the test instead
  // of passing as an empty one.
  static const VeinGlowConnectionList& arrayOf(VeinGlowView& view, const std::shared_ptr<VeinGlowNode>& node) {
    return view.nodeConnectionDict().at(node);
  }

  // Every connection is counted once from each end, hence the halving: 12 nodes with 11 entries
  // each give 132 entries and 66 connections.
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

// Seeding with 99 twice replays the same two draws, first by hand and then inside generateNode.
// The comparison is exact, so the formulas here must keep the view's order of operations.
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
  // With equal draws, swapping the two axes would go unnoticed.
  EXPECT_NE(v, u);
}

TEST_F(GraphTest, ArraysListConnectionsInOrderOfCreation) {
  auto view = makeView(0);
  view->generateNodeAtPoint({1.0, 1.0});
  EXPECT_TRUE(arrayOf(*view, view->nodes()[0]).empty());
  for (int i = 0; i < 4; ++i) view->generateNodeAtPoint({2.0 + i, 1.0});
  // A node's list skips the node itself: of five nodes, node 2 lists 0, 1, 3, 4, so slot moves on
  // only when j differs from i.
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
  // The higher index goes first, so index 1 names the same node even if the first call shortens
  // the list. Condemning 4 before 1 also makes the order of condemnation differ from the order of
  // age, which the expected list below relies on.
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
    // The lookup by raw pointer yields the map's own shared_ptr key, which arrayOf needs.
    EXPECT_EQ(array[k]->willRemove(), k >= 4) << "entry " << k;
    // Each stands at the end of the other end's array.
    EXPECT_EQ(arrayOf(*view, view->nodeConnectionDict().find(expected[k])->first).back(), array[k]);
  }

  for (int i = 0; i < 3; ++i) view->generateNode();
  CondemnNodeForTesting(*view, view->nodes().size() - 1);
  view->generateNode();
  EXPECT_TRUE(GraphInvariantsHold(*view));
  // Condemned nodes still count: 6 + 1 + 3 + 1 nodes were born, so 11 nodes share 55 connections.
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

// An unchanged gID shows that no node was created and then dropped.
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
  // The nodes are copied before any is condemned, so nodes[i] keeps meaning the i-th by age, and
  // the condemned ones stay reachable.
  void SetUp() override {
    GraphTest::SetUp();
    view = makeView(4);
    view->generateNodes();
    nodes = view->nodes();
    CondemnNodeForTesting(*view, 2);
    CondemnNodeForTesting(*view, 0);
  }

  // Takes positions by age in the saved list, not in the view's current one. The pair must still
  // be joined, as the result is dereferenced.
  VeinGlowConnection& between(size_t older, size_t younger) {
    return *ConnectionBetween(*view, nodes[older].get(), nodes[younger].get());
  }

  std::shared_ptr<VeinGlowView> view;
  VeinGlowNodeList nodes;
};

// Connections start at weight 1.0, so 2.0 means exactly one visit and 3.0 would mean a visit from
// both ends.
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
  // Raised directly, visited or not, so all four start at 2.0 and only a decayed one can differ.
  for (auto* c : {&between(0, 1), &between(1, 2), &between(1, 3), &between(2, 3)}) c->incrementWeight();
  view->degradeConnections();
  EXPECT_DOUBLE_EQ(between(1, 2).storedWeight(), 1.99);
  EXPECT_DOUBLE_EQ(between(1, 3).storedWeight(), 1.99);
  EXPECT_EQ(between(1, 3).cachedCost(), kVeinGlowNoCost);
  EXPECT_EQ(between(0, 1).storedWeight(), 2.0);
  EXPECT_EQ(between(2, 3).storedWeight(), 2.0);
}

// The second call compounds on the first: 1.0 becomes 0.99, then 0.9801, not 0.98.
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

// The births of these tests meet allocations that fail; the pools' chunks fail with the rest.
class BirthWithoutMemoryTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    FixedBlockPool::SetChunkSourceForTesting({TakeChunkUnlessFailing, FixedBlockPool::kSystemChunks.giveBack});
  }
  void TearDown() override { FixedBlockPool::SetChunkSourceForTesting(FixedBlockPool::kSystemChunks); }

  // Everything a birth could change, written out: the lists; each node's number, cost row and
  // array with its connections' ends, flags, weights and cached costs; the map, the numbers with
  // their free list, and the busy table.
  static std::string describe(VeinGlowView& view) {
    const VeinGlowNetwork& network = view.network();
    const NodeIndexTable& numbers = network.costRows().numbers();
    std::ostringstream out;
    auto node = [&](const std::shared_ptr<VeinGlowNode>& n) {
      out << "node " << n->id() << " number " << n->routingIndex() << (n->costCopiesValid() ? " valid" : " stale");
      out << "\n  array";
      for (const auto& c : network.nodeConnectionDict().at(n)) {
        out << ' ' << c->node1()->id() << '-' << c->node2()->id() << (c->willRemove() ? " will-remove " : " ")
            << c->storedWeight() << ' ' << c->cachedCost();
      }
      out << "\n  row";
      for (uint32_t k = 0; k < numbers.size(); ++k) out << ' ' << n->costRow()->costAt(k);
      out << '\n';
    };
    for (const auto& n : view.nodes()) node(n);
    out << "condemned\n";
    for (const auto& n : network.destroyNodesList()) node(n);
    out << "map " << network.nodeConnectionDict().size() << ", numbers " << numbers.size() << " free";
    for (uint32_t k : numbers.freeNumbers()) out << ' ' << k;
    out << ", busy " << network.busyConnections().size() << '\n';
    return out.str();
  }
};

// Networks a birth meets: a fresh one of one node, whose first connection needs the pool's first
// chunk; one of nine nodes, where the first node's array and the second one's cost row are full
// and must grow; and one that has run: nodes born one by one (their cost rows valid), a node gone
// (its number free for the next), two condemned, busy connections.
struct BirthCase {
  const char* name;
  int nodes;
  bool hasRun;
  int allocations;  // how many of the birth's allocations there are to fail, at least
};
const BirthCase kBirthCases[] = {
    {"one node", 1, false, 6},
    {"nine nodes", 9, false, 6},
    {"a network that has run", 11, true, 4},
};

std::shared_ptr<VeinGlowView> MakeBirthCase(const BirthCase& birthCase) {
  std::shared_ptr<VeinGlowView> view = VeinGlowView::initWithFrame(VGMakeRect(0.0, 0.0, 400.0, 300.0), false);
  Access::optimalNodeCount(*view) = 0;  // arrays sized for the nodes there are, so they fill up
  for (int i = 0; i < birthCase.nodes; ++i) view->generateNodeAtPoint({10.0 + 30.0 * i, 10.0 + 20.0 * i});
  if (!birthCase.hasRun) return view;
  CondemnNodeForTesting(*view, 2);
  view->scanNodeDestroyList();  // idle: it leaves at once
  CondemnNodeForTesting(*view, 5);
  CondemnNodeForTesting(*view, 0);
  VeinGlowNetwork& network = Access::network(*view);
  const auto& nodes = view->nodes();
  for (size_t i = 1; i < nodes.size(); ++i) {
    network.changeConnection(*ConnectionBetween(*view, nodes[0].get(), nodes[i].get()),
                             &VeinGlowConnection::incrementWeight);
  }
  return view;
}

// Whatever allocation of a birth fails, the birth throws std::bad_alloc and leaves the network
// exactly as it was: no node half joined, the cost rows, arrays and map as before.
TEST_F(BirthWithoutMemoryTest, ABirthThatCannotGetMemoryLeavesTheNetworkAsItWas) {
  for (const BirthCase& birthCase : kBirthCases) {
    SCOPED_TRACE(birthCase.name);
    int failuresSeen = 0;
    for (long k = 0;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of the birth fails");
      auto view = MakeBirthCase(birthCase);
      const std::string before = describe(*view);
      const size_t liveBefore = view->nodes().size();
      bool failed = false;
      {
        FailingAllocations failing(k);
        try {
          view->generateNodeAtPoint({123.0, 45.0});
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      ASSERT_TRUE(GraphInvariantsHold(*view));
      if (!failed) {
        // Past its last allocation the birth goes through, and the network is whole with it.
        EXPECT_EQ(view->nodes().size(), liveBefore + 1);
        break;
      }
      ++failuresSeen;
      ASSERT_EQ(describe(*view), before);
      // The network goes on: the next birth, with memory, joins as usual.
      view->generateNodeAtPoint({200.0, 100.0});
      ASSERT_TRUE(GraphInvariantsHold(*view));
      ASSERT_EQ(view->nodes().size(), liveBefore + 1);
    }
    std::printf("%s: %d allocations of a birth made to fail\n", birthCase.name, failuresSeen);
    EXPECT_GE(failuresSeen, birthCase.allocations);
  }
}

// The tick's birth without memory is skipped: the tick goes on with the network as it was.
TEST_F(BirthWithoutMemoryTest, TheTicksBirthWithoutMemoryIsSkipped) {
  auto view = MakeBirthCase(kBirthCases[2]);
  Access::optimalNodeCount(*view) = 1000;  // so few live nodes that a birth is certain
  const std::string before = describe(*view);
  {
    // Past the node and its array: the birth fails half-way.
    FailingAllocations failing(3);
    EXPECT_NO_THROW(view->createNodes());
  }
  EXPECT_EQ(describe(*view), before);
  EXPECT_TRUE(GraphInvariantsHold(*view));
  const size_t liveBefore = view->nodes().size();
  view->createNodes();
  EXPECT_EQ(view->nodes().size(), liveBefore + 1);
  EXPECT_TRUE(GraphInvariantsHold(*view));
}

// A routing pass that never needs a worker: no package stands on a node in these tests.
class NoPackagesToRoute : public VeinGlowPackageRouter {
 public:
  void routeLater(std::shared_ptr<VeinGlowPackage>) override { ADD_FAILURE() << "a package to route"; }
  void routeQueued() override {}
};

// What the call threw as a shortage of resources, with every allocation from the count-th one on
// failing; nothing when it threw nothing.
template <typename Call>
std::string ShortageFrom(long count, Call call) {
  char text[256] = "";
  {
    FailingAllocations failing(count);
    try {
      call();
    } catch (const VeinGlowResourceShortage& shortage) {
      std::snprintf(text, sizeof text, "%s", shortage.what());
    }
  }
  return text;
}

// Without memory for the network it was asked for, the build names it; so does a tick that needs
// memory for something else than a birth.
TEST_F(BirthWithoutMemoryTest, TheBuildAndTheTickWithoutMemoryNameTheNetwork) {
  auto view = makeView(12);
  EXPECT_EQ(ShortageFrom(40, [&] { view->generateNodes(); }), "not enough memory for 12 nodes");
  EXPECT_TRUE(GraphInvariantsHold(*view));

  auto running = MakeBirthCase(kBirthCases[2]);
  Access::optimalNodeCount(*running) = 10;
  Access::createDestroyNodes(*running) = true;
  NoPackagesToRoute router;
  EXPECT_EQ(ShortageFrom(0, [&] { Access::network(*running).step(router); }), "not enough memory for a tick of 10 nodes");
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
