// The bench's own exact reference for the route search: every connection's cost in a dense row
// per node, and a plain scan over those rows that settles the nodes in the search's order.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Networks.h"
#include "simulation/VeinGlowNetwork.h"

namespace bench {

// The view's live nodes by their place in its node list.
std::unordered_map<const VeinGlowNode*, int> NodePlaces(VeinGlowView& view);

// Every connection's cost as the search takes it, one dense row per node (nodes numbered in the
// order of the view's live nodes).
class DenseCosts {
 public:
  explicit DenseCosts(size_t count) : mCount(count), mCosts(count * count, 0) {}
  size_t count() const { return mCount; }
  const uint32_t* row(size_t a) const { return mCosts.data() + a * mCount; }
  const uint32_t* data() const { return mCosts.data(); }

  // Reads the view's costs, computing those not cached yet (as a search would, which fills
  // their caches); gives how many it had to compute.
  int64_t readFrom(VeinGlowView& view, const std::unordered_map<const VeinGlowNode*, int>& places);

 private:
  size_t mCount;
  std::vector<uint32_t> mCosts;
};

// The plain exact search: settle the unsettled node of least cost (ties to the higher node
// address, as the search's queue orders them), relax its whole row, stop at the destination. It
// settles the nodes the search settles, in the same order.
class ScanSearch {
 public:
  ScanSearch(const DenseCosts& rows, const VeinGlowNodeList& nodes);

  struct Result {
    uint32_t cost;
    int firstHop;
    int settled;  // nodes settled, the destination included
  };
  Result run(int from, int to);

 private:
  const DenseCosts& mRows;
  std::vector<uintptr_t> mAddress;
  std::vector<uint32_t> mCost;
  std::vector<int> mPrev;
  std::vector<uint8_t> mSettled;
};

// The scan of every trip, spread over `threads` threads; the results in the trips' order.
std::vector<ScanSearch::Result> ScanAll(const DenseCosts& rows, const VeinGlowNodeList& nodes,
                                        const std::vector<Trip>& trips, int threads);

}  // namespace bench
