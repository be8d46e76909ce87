// A node of the network: a fixed point with a process-wide unique id. Every node carries one
// routing slot per routing thread in its own zero-filled block, so concurrent route searches
// share no per-search table; every slot sits on a cache line of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "simulation/ConnectionStore.h"

class VeinGlowNode;
class VeinGlowConnection;
class VeinGlowConnectionRef;
struct CostRow;
struct VGSceneSquare;

// One routing slot: the tentative cost and predecessor of the node in the current search of the
// thread that owns the slot. 4294967295 is infinity.
struct VeinGlowNodePerThread {
  uint32_t cost;
  // The id of prev when it was set: a prev left over from an earlier search may name a node
  // that has been removed since, and its block may then hold a newer node.
  uint32_t prevID;
  VeinGlowNode* prev;
};

// Next id to hand out; 0 at load, never reset.
extern uint32_t gID;
// Routing threads per view and slots per node; fixed before the first node exists.
extern int32_t gProcessorCount;

class VeinGlowNode {
 public:
  // Takes the next id from gID. Nodes exist only behind shared pointers, because the slots share
  // the node's block.
  // The node's connections live in `connections`, its network's store.
  static std::shared_ptr<VeinGlowNode> initWithPos(VGPoint pos, ConnectionStore& connections);

  // The processor count (at least 1); runs the node class's one-time set-up first.
  static int32_t numRoutingThreads();
  // Test seam: the slot count to use instead of the processor count. Refused (false) once any
  // node exists, so every node of the process has the same number of slots.
  static bool SetProcessorCountForTesting(int32_t count);

  // Each slot, and the node's fields, take a cache line of their own.
  static constexpr size_t kSlotStride = 64;

  // Where slot i lies in every node's block, in bytes from the node. The processor fetches
  // cache lines in aligned pairs, so slots of two workers in neighbouring lines would still
  // pull each other's line in: the lower half of the slots, the workers that run when not every
  // processor routes, take every other line, with the upper half in between.
  static size_t slotOffset(int32_t i) {
    const int32_t lowerHalf = (gProcessorCount + 1) / 2;
    const size_t line = i < lowerHalf ? 1 + 2 * static_cast<size_t>(i) : 2 + 2 * static_cast<size_t>(i - lowerHalf);
    return kSlotStride * line;
  }
  // The slot at a slotOffset(i), for loops that reach it many times.
  VeinGlowNodePerThread& slotAtOffset(size_t offset) {
    return *reinterpret_cast<VeinGlowNodePerThread*>(reinterpret_cast<char*>(this) + offset);
  }

  uint32_t id() const { return mID; }
  VGPoint pos() const { return mPos; }

  uint64_t hash() const { return static_cast<uint64_t>(mID); }
  bool operator==(const VeinGlowNode& other) const { return mID == other.mID; }

  // Slot i (0 <= i < gProcessorCount) of this node.
  VeinGlowNodePerThread& slot(int32_t i) { return slotAt(i); }
  const VeinGlowNodePerThread& slot(int32_t i) const { return slotAt(i); }

  // The node's number in its network's cost rows, kNoRoutingIndex when it has none.
  static constexpr uint32_t kNoRoutingIndex = 0xFFFFFFFFu;
  uint32_t routingIndex() const { return mRoutingIndex; }

  // What the route search reads of the node, kept by its network's CostRows, the one unit that
  // writes it: the node's array in the node–connection map, so a settled node needs no map
  // lookup, and a row of the costs of its connections by the other end's number, 0 at the node's
  // own number. None of either while the node is not in a network.
  std::vector<VeinGlowConnectionRef>* routingLinks() const { return mAdjacency.links; }
  const CostRow* costRow() const { return mAdjacency.costRow; }
  // Whether the cost row may be read: a stale row is claimed by one search (→ filling) and
  // published when all of it is written (→ valid).
  enum class CostCopies : uint32_t { kStale = 0, kFilling = 1, kValid = 2 };
  bool costCopiesValid() const {
    return mAdjacency.copies.load(std::memory_order_acquire) == static_cast<uint32_t>(CostCopies::kValid);
  }

  // The store of the node's network, where its connections live and keep a weight that is not 1.0.
  ConnectionStore& connectionStore() const { return *mConnectionStore; }

  // "<VeinGlowNode id (x, y)>"
  std::string description() const;

  // The node's 6x6 square, as the frame draws it. Defined with the rest of the drawing.
  VGSceneSquare sceneSquare() const;

  ~VeinGlowNode() = default;
  VeinGlowNode(const VeinGlowNode&) = delete;
  VeinGlowNode& operator=(const VeinGlowNode&) = delete;

 private:
  VeinGlowNode(uint32_t id, VGPoint pos, ConnectionStore* connections)
      : mID(id), mPos(pos), mConnectionStore(connections) {}
  // Inline: the route search reaches a slot in every relaxation.
  VeinGlowNodePerThread& slotAt(int32_t i) const {
    return const_cast<VeinGlowNode*>(this)->slotAtOffset(slotOffset(i));
  }

  struct RoutingAdjacency {
    std::vector<VeinGlowConnectionRef>* links = nullptr;
    CostRow* costRow = nullptr;  // CostRows' row for the node's number
    std::atomic<uint32_t> copies{static_cast<uint32_t>(CostCopies::kStale)};
  };

  uint32_t mID;
  uint32_t mRoutingIndex = kNoRoutingIndex;
  VGPoint mPos;
  // In the spare room of the node's first line.
  RoutingAdjacency mAdjacency;
  ConnectionStore* mConnectionStore;

  friend class CostRows;
  // The slots follow in the same block, one cache line each (see slotAt()).
};

// Map and set support: nodes hash and compare by id; lookups may use a plain pointer.
struct VeinGlowNodeHash {
  using is_transparent = void;
  size_t operator()(const std::shared_ptr<VeinGlowNode>& n) const { return static_cast<size_t>(n->hash()); }
  size_t operator()(const VeinGlowNode* n) const { return static_cast<size_t>(n->hash()); }
};
struct VeinGlowNodeEqual {
  using is_transparent = void;
  static const VeinGlowNode* get(const std::shared_ptr<VeinGlowNode>& n) { return n.get(); }
  static const VeinGlowNode* get(const VeinGlowNode* n) { return n; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const { return *get(a) == *get(b); }
};
