/*
 * Turns a view's node graph into a matrix indexed by node place and runs an array-only Dijkstra on
 * it. NodePlaces supplies the numbering, readFrom fills the matrix with it, and ScanSearch reads
 * the matrix by reference, so refilled costs reach an existing search. ScanAll shares one matrix
 * among threads, which only read it.
 */
#include "Reference.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "module/VeinGlowView.h"

namespace bench {

namespace {
constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
}  // namespace

std::unordered_map<const VeinGlowNode*, int> NodePlaces(VeinGlowView& view) {
  std::unordered_map<const VeinGlowNode*, int> places;
  const VeinGlowNodeList& nodes = view.nodes();
  for (size_t k = 0; k < nodes.size(); ++k) places[nodes[k].get()] = static_cast<int>(k);
  return places;
}

int64_t DenseCosts::readFrom(VeinGlowView& view, const std::unordered_map<const VeinGlowNode*, int>& places) {
  int64_t computed = 0;
  const VeinGlowNodeList& nodes = view.nodes();
  for (size_t a = 0; a < nodes.size(); ++a) {
    uint32_t* costs = mCosts.data() + a * mCount;
    for (const auto& connection : view.nodeConnectionDict().at(nodes[a])) {
      // Looked at before cost() below, which fills the cache; a connection met again from its
      // other node is then no longer counted.
      if (connection->cachedCost() == kVeinGlowNoCost) ++computed;
      costs[places.at(connection->otherNodeFor(nodes[a].get()))] = connection->cost();
    }
  }
  return computed;
}

ScanSearch::ScanSearch(const DenseCosts& rows, const VeinGlowNodeList& nodes)
    : mRows(rows), mAddress(nodes.size()), mCost(nodes.size()), mPrev(nodes.size()), mSettled(nodes.size()) {
  for (size_t k = 0; k < nodes.size(); ++k) mAddress[k] = reinterpret_cast<uintptr_t>(nodes[k].get());
}

ScanSearch::Result ScanSearch::run(int from, int to) {
  const int n = static_cast<int>(mRows.count());
  std::fill(mCost.begin(), mCost.end(), kUnreached);
  std::fill(mSettled.begin(), mSettled.end(), 0);
  mCost[from] = 0;
  int settled = 0;
  for (;;) {
    int best = -1;
    for (int k = 0; k < n; ++k) {
      if (mSettled[k] != 0 || mCost[k] == kUnreached) continue;
      // Equal costs go to the higher address, so the settling order doesn't depend on the nodes'
      // places.
      if (best < 0 || mCost[k] < mCost[best] || (mCost[k] == mCost[best] && mAddress[k] > mAddress[best])) best = k;
    }
    if (best < 0) break;
    mSettled[best] = 1;
    ++settled;
    if (best == to) break;
    const uint32_t c = mCost[best];
    const uint32_t* row = mRows.row(best);
    for (int m = 0; m < n; ++m) {
      if (mSettled[m] != 0) continue;
      const uint32_t t = c + row[m];
      // Strictly lower only: the first way found into a node stays.
      if (t < mCost[m]) {
        // With costs 0-1 = 2, 1-2 = 3 and 0-2 = 5, the way through 1 also gives 5, so node 2 keeps
        // 0 as its predecessor.
        mCost[m] = t;
        mPrev[m] = best;
      }
    }
  }
  // Walks back from the destination to the node right after the start, so it needs a reached
  // destination other than the start. mPrev isn't cleared between runs, but the walk meets only
  // entries written in this one.
  int hop = to;
  while (mPrev[hop] != from) hop = mPrev[hop];
  return Result{mCost[to], hop, settled};
}

std::vector<ScanSearch::Result> ScanAll(const DenseCosts& rows, const VeinGlowNodeList& nodes,
                                        const std::vector<Trip>& trips, int threads) {
  std::vector<ScanSearch::Result> results(trips.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t) {
    pool.emplace_back([&] {
      // One scratch per thread, since run() overwrites its arrays.
      ScanSearch scan(rows, nodes);
      // fetch_add gives each index to one thread, so the writes to the presized results need no
      // lock.
      for (size_t j; (j = next.fetch_add(1)) < trips.size();) results[j] = scan.run(trips[j].from, trips[j].to);
    });
  }
  for (std::thread& thread : pool) thread.join();
  return results;
}

}  // namespace bench
