// A connection joins two nodes, the one with the smaller id first. It carries the traffic weight,
// the atomic package count, the will-remove flag and the cost cache that route searches share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

class VeinGlowNode;
class VeinGlowPackage;

// The selected weight curve (0 to 5) and length curve (0 to 4), shared by every view.
extern std::atomic<int32_t> gTrafficWeight;
extern std::atomic<int32_t> gDistanceWeight;
// How often setCurve has changed a selection: a view that loads other settings changes the
// curves under the networks of the views that run, whose cached costs then no longer hold.
extern std::atomic<uint32_t> gCurveChanges;

// Marks a cost cache as not computed, and stands for infinity in a routing slot.
constexpr uint32_t kVeinGlowNoCost = 0xFFFFFFFFu;
// Added to the cost of a connection of a condemned node.
constexpr uint32_t kVeinGlowWillRemoveSurcharge = 16777215u;

class VeinGlowConnection {
 public:
  // initWithNode:andNode: orders the ends by id (compared unsigned).
  VeinGlowConnection(VeinGlowNode* a, VeinGlowNode* b);
  static std::shared_ptr<VeinGlowConnection> connectionWithNode(VeinGlowNode* a, VeinGlowNode* b);
  ~VeinGlowConnection();
  VeinGlowConnection(const VeinGlowConnection&) = delete;
  VeinGlowConnection& operator=(const VeinGlowConnection&) = delete;

  // Every connection of the process whose stored weight is not 1.0, kept exactly in step by the
  // weight changes and by destruction. Decaying 1.0 gives 1.0 exactly and at steady state about
  // one connection in a hundred is busy, so the decay and the drawing visit these alone.
  // Weights change on the main thread only, and so does this set.
  using BusySet = std::unordered_set<VeinGlowConnection*>;
  static const BusySet& busyConnections();

  VeinGlowNode* node1() const { return mNode1; }
  VeinGlowNode* node2() const { return reinterpret_cast<VeinGlowNode*>(mNode2 & ~kWillRemoveBit); }
  // mNode2 if n is mNode1 (the same object), otherwise mNode1.
  VeinGlowNode* otherNodeFor(const VeinGlowNode* n) const { return n == mNode1 ? node2() : mNode1; }
  bool containsNode(const VeinGlowNode* n) const { return n == mNode1 || n == node2(); }

  void incrementWeight();
  void decrementWeight();
  // The tick's decay: decrementWeight, except that a cost that comes out the same as the cached
  // one stays cached, and so do its ends' copies of it. Most busy connections decay for many
  // ticks before their integer cost moves.
  void decrementWeightKeepingEqualCost();
  void setWillRemove();
  // Marks the cost not computed, here and in the copies its ends keep for the route search.
  void forgetCost();
  bool willRemove() const { return (mNode2 & kWillRemoveBit) != 0; }

  void addPackage(const VeinGlowPackage* package);
  void removePackage(const VeinGlowPackage* package);
  bool hasPackages() const { return numPackages() > 0; }
  int32_t numPackages() const { return mNumPackages.load(std::memory_order_relaxed); }

  uint64_t hash() const;
  bool operator==(const VeinGlowConnection& other) const;

  // setCurve:forWeight: which 0 sets gTrafficWeight, which 1 sets gDistanceWeight.
  static void setCurve(int32_t curve, int32_t forWeight);
  // Whether both selections name a curve, so that computing a cost reports nothing.
  static bool curvesInRange();
  // The shaped weight and length under the selected curves.
  double weight() const;
  float length() const;
  // ceil(length / weight) + 1, plus the surcharge when will-remove; cached until the weight or
  // flag changes.
  uint32_t cost();
  // The cache as it stands (kVeinGlowNoCost when not computed); the search reads it first.
  uint32_t cachedCost() const { return mCachedCost.load(std::memory_order_relaxed); }
  // Where the cache lies, for fetching it ahead.
  const void* cachedCostAddress() const { return &mCachedCost; }

  // The stored traffic weight, not the curve value (the drawing reads it).
  double storedWeight() const { return mWeight; }

  // Draws the line of a busy enough connection. Defined with the rest of the drawing.
  void drawGL() const;
  // Whether drawGL draws anything: a connection this light is left out before anything else.
  bool isDrawn() const;

 private:
  // The cost from the weight, the length and the flag, without looking at the cache.
  uint32_t _computeCost() const;
  // One tick's relaxation of the stored weight towards 1.0; the busy set loses a connection that
  // gets there. Leaves the cache alone.
  void _decayWeight();

  // Nodes are aligned, so the low bit of mNode2 is free: it holds the will-remove flag. That
  // keeps the record at 32 bytes, and with its shared count a pooled block at 48, which leaves
  // room for the per-node adjacency the route search reads (see VeinGlowNode::routingAdjacency).
  static constexpr uintptr_t kWillRemoveBit = 1;

  VeinGlowNode* mNode1;
  uintptr_t mNode2;  // the node, with the will-remove flag in bit 0
  std::atomic<uint32_t> mCachedCost{kVeinGlowNoCost};
  std::atomic<int32_t> mNumPackages{0};
  double mWeight = 1.0;
};
