#include "simulation/CostRows.h"

#include <algorithm>

#include "simulation/GrowingGently.h"

namespace {
constexpr uint32_t kStale = static_cast<uint32_t>(VeinGlowNode::CostCopies::kStale);
constexpr uint32_t kFilling = static_cast<uint32_t>(VeinGlowNode::CostCopies::kFilling);
constexpr uint32_t kValid = static_cast<uint32_t>(VeinGlowNode::CostCopies::kValid);
}  // namespace

void CostRows::forget(VeinGlowNode& node) { node.mAdjacency.copies.store(kStale, std::memory_order_relaxed); }

void CostRows::publish(VeinGlowNode& node) { node.mAdjacency.copies.store(kValid, std::memory_order_release); }

uint32_t* CostRows::claimRow(VeinGlowNode& node) {
  uint32_t expected = kStale;
  if (!node.mAdjacency.copies.compare_exchange_strong(expected, kFilling, std::memory_order_relaxed)) return nullptr;
  return node.mAdjacency.costRow;
}

void CostRows::publishRow(VeinGlowNode& node) { publish(node); }

void CostRows::growRow(VeinGlowNode& node, uint32_t size) {
  std::vector<uint32_t>& row = mRows[node.mRoutingIndex];
  while (row.size() < size) AppendGrowingGently(row, 0u);
  node.mAdjacency.costRow = row.data();
}

CostRows::Room CostRows::roomToJoin(size_t linkCapacity) {
  const uint32_t size = mNumbers.reserveForAssign();
  // As resize would grow it.
  if (mRows.capacity() < size) mRows.reserve(std::max<size_t>(size, 2 * mRows.size()));
  for (uint32_t k = 0; k < mNumbers.size(); ++k) {
    VeinGlowNode* other = mNumbers.nodeAt(k);
    if (other == nullptr) continue;
    // The other row takes one more place at the join, as its array does.
    ReserveGrowingGently(mRows[k], size);
    other->mAdjacency.costRow = mRows[k].data();
  }
  Room room;
  // The array is sized for the nodes the network will hold; the row, which every later birth
  // lengthens as well, takes as much room.
  room.row.reserve(std::max<size_t>(linkCapacity, size));
  return room;
}

void CostRows::nodeJoined(VeinGlowNode& node, std::vector<VeinGlowConnectionRef>& links, bool computeCosts,
                          Room room) {
  const uint32_t number = mNumbers.assign(&node);
  node.mRoutingIndex = number;
  node.mAdjacency.links = &links;
  const uint32_t size = mNumbers.size();
  if (mRows.size() < size) mRows.resize(size);
  std::vector<uint32_t>& row = mRows[number];
  row = std::move(room.row);
  row.assign(size, 0);  // its own number, and any free one, hold 0
  node.mAdjacency.costRow = row.data();
  for (const VeinGlowConnectionRef& c : links) {
    VeinGlowNode& other = *c->otherNodeFor(&node);
    const uint32_t cost = computeCosts ? c->cost() : kVeinGlowNoCost;
    row[other.mRoutingIndex] = cost;
    // A new number at the end of the index: the other row takes one more place, as its array did.
    growRow(other, size);
    other.mAdjacency.costRow[number] = cost;
    if (!computeCosts) forget(other);
  }
  if (computeCosts) {
    publish(node);
  } else {
    forget(node);
  }
}

void CostRows::costChanged(VeinGlowConnection& connection) {
  VeinGlowNode& a = *connection.node1();
  VeinGlowNode& b = *connection.node2();
  const bool atA = a.costCopiesValid();
  const bool atB = b.costCopiesValid();
  // A stale row is filled from the connections themselves when its node is next settled.
  if (!atA && !atB) return;
  if (!VeinGlowConnection::curvesInRange()) {
    forget(a);
    forget(b);
    return;
  }
  const uint32_t cost = connection.cost();
  if (atA) a.mAdjacency.costRow[b.mRoutingIndex] = cost;
  if (atB) b.mAdjacency.costRow[a.mRoutingIndex] = cost;
}

void CostRows::nodeLeaves(VeinGlowNode& node) {
  const uint32_t number = node.mRoutingIndex;
  std::vector<uint32_t>().swap(mRows[number]);
  mNumbers.release(number);
  node.mRoutingIndex = VeinGlowNode::kNoRoutingIndex;
  node.mAdjacency.links = nullptr;
  node.mAdjacency.costRow = nullptr;
  forget(node);
}

void CostRows::forgetEveryCost() {
  for (uint32_t k = 0; k < mNumbers.size(); ++k) {
    if (VeinGlowNode* node = mNumbers.nodeAt(k)) forget(*node);
  }
}

void CostRows::clear() {
  for (uint32_t k = 0; k < mNumbers.size(); ++k) {
    VeinGlowNode* node = mNumbers.nodeAt(k);
    if (node == nullptr) continue;
    node->mRoutingIndex = VeinGlowNode::kNoRoutingIndex;
    node->mAdjacency.links = nullptr;
    node->mAdjacency.costRow = nullptr;
    forget(*node);
  }
  mRows.clear();
  mNumbers.clear();
}
