// A connection joins two nodes, the one with the smaller id first. It carries the traffic weight,
// the atomic package count, the will-remove flag and the cost cache that route searches share.
// The two arrays of the node–connection map own it through counted references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "simulation/ConnectionStore.h"


class VeinGlowNode;
class VeinGlowPackage;
struct VGSceneLine;
class VeinGlowConnectionRef;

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

// Aligned to its size, so that a connection never straddles two cache lines.
class alignas(32) VeinGlowConnection {
 public:
  // initWithNode:andNode: orders the ends by id (compared unsigned).
  VeinGlowConnection(VeinGlowNode* a, VeinGlowNode* b);
  // A connection from the pool of its ends' network, handed back as its first reference: it lives
  // as long as the references that the caller copies from this one.
  static VeinGlowConnectionRef connectionWithNode(VeinGlowNode* a, VeinGlowNode* b);
  ~VeinGlowConnection();
  VeinGlowConnection(const VeinGlowConnection&) = delete;
  VeinGlowConnection& operator=(const VeinGlowConnection&) = delete;

  VeinGlowNode* node1() const { return mNode1; }
  VeinGlowNode* node2() const { return reinterpret_cast<VeinGlowNode*>(mNode2 & ~kFlagBits); }
  // mNode2 if n is mNode1 (the same object), otherwise mNode1.
  VeinGlowNode* otherNodeFor(const VeinGlowNode* n) const { return n == mNode1 ? node2() : mNode1; }
  bool containsNode(const VeinGlowNode* n) const { return n == mNode1 || n == node2(); }

  void incrementWeight();
  void decrementWeight();
  // A stored weight after one tick's decay. It falls towards 1.0 but, in double precision, stops
  // a few units in the last place above it: a weight that decays to itself stays busy and needs
  // no further decay.
  static double decayedWeight(double storedWeight) { return (storedWeight - 1.0) * 0.99 + 1.0; }
  // The tick's decay: decrementWeight, except that a cost that comes out the same as the cached
  // one stays cached; a cost that moves is computed at once, while no search runs. Whether the
  // cached cost changed: most busy connections decay for many ticks before it moves.
  bool decrementWeightKeepingEqualCost();
  void setWillRemove();
  // Marks the cost not computed. The copies its ends keep for the route search are their
  // network's to bring up to date (see CostRows).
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
  double storedWeight() const;
  // Whether the stored weight is not 1.0, which puts the connection in its network's busy table
  // (see ConnectionStore).
  bool isBusy() const { return (mNode2 & kBusyBit) != 0; }

  // The line of a busy enough connection on a surface of `scale` pixels a view unit (GL counts
  // line widths in pixels); false, with `line` untouched, when it is too light to be seen.
  // Defined with the rest of the drawing.
  bool sceneLine(double scale, VGSceneLine& line) const;
  // Whether sceneLine gives a line: a connection this light is left out before anything else.
  bool isDrawn() const;

 private:
  // The cost from the weight, the length and the flag, without looking at the cache.
  uint32_t _computeCost() const;
  // The same from a stored weight the caller has at hand, which saves a look in the busy table.
  uint32_t _computeCostAt(double storedWeight) const;
  // A stored weight under the selected curve.
  static double _shapedWeight(double storedWeight);
  // One tick's relaxation of the stored weight towards 1.0; the busy table loses a connection
  // that gets there. Leaves the cache alone. Gives the new stored weight.
  double _decayWeight();
  // The busy table of the connection's network.
  VeinGlowBusyConnections& _busy() const;
  // Ends the life of a pooled connection whose last reference went.
  static void _destroy(VeinGlowConnection* connection);

  // Nodes are aligned, so the low bits of mNode2 are free: they hold the will-remove flag and the
  // busy flag. With the weight of a busy connection kept in the busy table, the record and its
  // reference count take 32 bytes, a pooled block of its own, which leaves room for the per-node
  // adjacency the route search reads (see VeinGlowNode::routingAdjacency).
  static constexpr uintptr_t kWillRemoveBit = 1;
  static constexpr uintptr_t kBusyBit = 2;
  static constexpr uintptr_t kFlagBits = kWillRemoveBit | kBusyBit;

  VeinGlowNode* mNode1;
  uintptr_t mNode2;  // the node, with the will-remove flag in bit 0 and the busy flag in bit 1
  std::atomic<uint32_t> mCachedCost{kVeinGlowNoCost};
  std::atomic<int32_t> mNumPackages{0};
  // The references of a pooled connection (see VeinGlowConnectionRef); 0 for one made otherwise.
  uint32_t mReferences = 0;

  friend class VeinGlowConnectionRef;
};

// A counted reference to a pooled connection: the last one to go destroys the connection and
// gives its block back to the pool. Eight bytes, where a shared pointer takes sixteen, in each of
// the two arrays that hold every connection. The count is plain: references are made and dropped
// only by the thread that edits the view's graph (the main thread), never by a routing worker,
// which reaches connections through the arrays and holds them by plain pointer.
class VeinGlowConnectionRef {
 public:
  VeinGlowConnectionRef() = default;
  VeinGlowConnectionRef(std::nullptr_t) {}
  VeinGlowConnectionRef(const VeinGlowConnectionRef& other) : mConnection(other.mConnection) {
    if (mConnection != nullptr) ++mConnection->mReferences;
  }
  VeinGlowConnectionRef(VeinGlowConnectionRef&& other) noexcept : mConnection(std::exchange(other.mConnection, nullptr)) {}
  VeinGlowConnectionRef& operator=(VeinGlowConnectionRef other) noexcept {
    std::swap(mConnection, other.mConnection);
    return *this;
  }
  ~VeinGlowConnectionRef() {
    if (mConnection != nullptr && --mConnection->mReferences == 0) VeinGlowConnection::_destroy(mConnection);
  }

  VeinGlowConnection* get() const { return mConnection; }
  VeinGlowConnection* operator->() const { return mConnection; }
  VeinGlowConnection& operator*() const { return *mConnection; }
  explicit operator bool() const { return mConnection != nullptr; }
  friend bool operator==(const VeinGlowConnectionRef& a, const VeinGlowConnectionRef& b) {
    return a.mConnection == b.mConnection;
  }

 private:
  // Takes the first reference of a new pooled connection.
  explicit VeinGlowConnectionRef(VeinGlowConnection* fresh) : mConnection(fresh) { mConnection->mReferences = 1; }

  VeinGlowConnection* mConnection = nullptr;

  friend class VeinGlowConnection;
};
