#include "simulation/CostRows.h"

#include <algorithm>

#include "simulation/GrowingGently.h"

namespace {
constexpr uint32_t kStale = static_cast<uint32_t>(VeinGlowNode::CostCopies::kStale);
constexpr uint32_t kFilling = static_cast<uint32_t>(VeinGlowNode::CostCopies::kFilling);
constexpr uint32_t kValid = static_cast<uint32_t>(VeinGlowNode::CostCopies::kValid);

bool Fits(uint32_t cost) { return cost <= CostRow::kLargestShortCost; }

// Escapes are kept sorted by number, and looked up by it.
struct ByNumber {
  bool operator()(const CostRow::Escape& e, uint32_t n) const { return e.number < n; }
  bool operator()(const CostRow::Escape& a, const CostRow::Escape& b) const { return a.number < b.number; }
};

template <typename Escapes>
auto EscapeAt(Escapes& escapes, uint32_t number) {
  return std::lower_bound(escapes.begin(), escapes.end(), number, ByNumber());
}
}  // namespace

uint32_t CostRow::costAt(uint32_t number) const {
  if (costs[number] != kEscapedCost) return costs[number];
  const auto found = EscapeAt(escapes, number);
  return found != escapes.end() && found->number == number ? found->cost : kEscapedCost;
}

void CostRows::forget(VeinGlowNode& node) { node.mAdjacency.copies.store(kStale, std::memory_order_relaxed); }

void CostRows::publish(VeinGlowNode& node) { node.mAdjacency.copies.store(kValid, std::memory_order_release); }

CostRow* CostRows::claimRow(VeinGlowNode& node) {
  uint32_t expected = kStale;
  if (!node.mAdjacency.copies.compare_exchange_strong(expected, kFilling, std::memory_order_relaxed)) return nullptr;
  CostRow* row = node.mAdjacency.costRow;
  row->escapes.clear();
  return row;
}

void CostRows::fillCost(CostRow& row, uint32_t number, uint32_t cost) {
  if (Fits(cost)) {
    row.costs[number] = static_cast<RowCost>(cost);
  } else {
    row.costs[number] = CostRow::kEscapedCost;
    row.escapes.push_back({number, cost});
  }
}

void CostRows::publishRow(VeinGlowNode& node) {
  std::vector<CostRow::Escape>& escapes = node.mAdjacency.costRow->escapes;
  std::sort(escapes.begin(), escapes.end(), ByNumber());
  publish(node);
}

void CostRows::storeCost(VeinGlowNode& node, uint32_t number, uint32_t cost, bool mayAllocate) {
  CostRow& row = *node.mAdjacency.costRow;
  std::vector<CostRow::Escape>& escapes = row.escapes;
  const bool wasEscaped = row.costs[number] == CostRow::kEscapedCost;
  const auto at = wasEscaped || !Fits(cost) ? EscapeAt(escapes, number) : escapes.end();
  const bool hasEscape = at != escapes.end() && at->number == number;
  if (Fits(cost)) {
    if (hasEscape) escapes.erase(at);
    row.costs[number] = static_cast<RowCost>(cost);
  } else if (hasEscape) {
    at->cost = cost;
  } else if (mayAllocate) {
    escapes.insert(at, {number, cost});
    row.costs[number] = CostRow::kEscapedCost;
  } else {
    forget(node);
  }
}

void CostRows::growRow(VeinGlowNode& node, uint32_t size) {
  std::vector<RowCost>& costs = mRows[node.mRoutingIndex].costs;
  while (costs.size() < size) AppendGrowingGently(costs, RowCost{0});
}

CostRows::Room CostRows::roomToJoin(size_t linkCapacity) {
  const uint32_t size = mNumbers.reserveForAssign();
  // As resize would grow it.
  if (mRows.capacity() < size) mRows.reserve(std::max<size_t>(size, 2 * mRows.size()));
  for (uint32_t k = 0; k < mNumbers.size(); ++k) {
    VeinGlowNode* other = mNumbers.nodeAt(k);
    if (other == nullptr) continue;
    // The other row takes one more place at the join, as its array does.
    ReserveGrowingGently(mRows[k].costs, size);
    // The rows may have moved.
    other->mAdjacency.costRow = &mRows[k];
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
  CostRow& row = mRows[number];
  row.costs = std::move(room.row);
  row.costs.assign(size, 0);  // its own number, and any free one, hold 0
  row.escapes.clear();
  node.mAdjacency.costRow = &row;
  // Valid until a cost that would need an escape, or with no costs at all.
  if (computeCosts) {
    publish(node);
  } else {
    forget(node);
  }
  for (const VeinGlowConnectionRef& c : links) {
    VeinGlowNode& other = *c->otherNodeFor(&node);
    // A new number at the end of the index: the other row takes one more place, as its array did.
    growRow(other, size);
    if (computeCosts) {
      const uint32_t cost = c->cost();
      if (node.costCopiesValid()) storeCost(node, other.mRoutingIndex, cost, false);
      if (other.costCopiesValid()) storeCost(other, number, cost, false);
    } else {
      forget(other);
    }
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
  if (atA) storeCost(a, b.mRoutingIndex, cost, true);
  if (atB) storeCost(b, a.mRoutingIndex, cost, true);
}

void CostRows::nodeLeaves(VeinGlowNode& node) {
  const uint32_t number = node.mRoutingIndex;
  std::vector<RowCost>().swap(mRows[number].costs);
  std::vector<CostRow::Escape>().swap(mRows[number].escapes);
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
