// A connection joins two nodes, the one with the smaller id first. It carries the traffic weight,
// the atomic package count, the will-remove flag and the cost cache that route searches share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class VeinGlowNode;
class VeinGlowPackage;

// The selected weight curve (0 to 5) and length curve (0 to 4), shared by every view.
extern std::atomic<int32_t> gTrafficWeight;
extern std::atomic<int32_t> gDistanceWeight;

// Marks a cost cache as not computed, and stands for infinity in a routing slot.
constexpr uint32_t kVeinGlowNoCost = 0xFFFFFFFFu;
// Added to the cost of a connection of a condemned node.
constexpr uint32_t kVeinGlowWillRemoveSurcharge = 16777215u;

class VeinGlowConnection {
 public:
  // initWithNode:andNode: orders the ends by id (compared unsigned).
  VeinGlowConnection(VeinGlowNode* a, VeinGlowNode* b);
  static std::shared_ptr<VeinGlowConnection> connectionWithNode(VeinGlowNode* a, VeinGlowNode* b);

  VeinGlowNode* node1() const { return mNode1; }
  VeinGlowNode* node2() const { return mNode2; }
  // mNode2 if n is mNode1 (the same object), otherwise mNode1.
  VeinGlowNode* otherNodeFor(const VeinGlowNode* n) const { return n == mNode1 ? mNode2 : mNode1; }
  bool containsNode(const VeinGlowNode* n) const { return n == mNode1 || n == mNode2; }

  void incrementWeight();
  void decrementWeight();
  void setWillRemove();
  bool willRemove() const { return mWillRemove; }

  void addPackage(const VeinGlowPackage* package);
  void removePackage(const VeinGlowPackage* package);
  bool hasPackages() const { return numPackages() > 0; }
  int32_t numPackages() const { return mNumPackages.load(std::memory_order_relaxed); }

  uint64_t hash() const;
  bool operator==(const VeinGlowConnection& other) const;

  // setCurve:forWeight: which 0 sets gTrafficWeight, which 1 sets gDistanceWeight.
  static void setCurve(int32_t curve, int32_t forWeight);
  // The shaped weight and length under the selected curves.
  double weight() const;
  float length() const;
  // ceil(length / weight) + 1, plus the surcharge when will-remove; cached until the weight or
  // flag changes.
  uint32_t cost();
  // The cache as it stands (kVeinGlowNoCost when not computed); the search reads it first.
  uint32_t cachedCost() const { return mCachedCost.load(std::memory_order_relaxed); }

  // The stored traffic weight, not the curve value (the drawing reads it).
  double storedWeight() const { return mWeight; }

  // Draws the line of a busy enough connection. Defined with the rest of the drawing.
  void drawGL() const;

 private:
  // What the route search reads in every relaxation comes first, close together, so that it
  // seldom spans two cache lines.
  VeinGlowNode* mNode1;
  VeinGlowNode* mNode2;
  std::atomic<uint32_t> mCachedCost{kVeinGlowNoCost};
  std::atomic<int32_t> mNumPackages{0};
  double mWeight = 1.0;
  bool mWillRemove = false;
};
