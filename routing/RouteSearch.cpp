#include "routing/RouteSearch.h"

#include <algorithm>
#include <span>
#include <cstdio>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/EndRequest.h"
#include "platform/Log.h"
#include "routing/RoutingSlots.h"
#include "routing/VeinGlowInternalInconsistency.h"
#include "simulation/CostRows.h"
#include "simulation/VeinGlowNetwork.h"

namespace {

constexpr const char* kSearchName = "-[VeinGlowView searchConnectionFrom:to:]";

constexpr uint32_t kInfinity = kVeinGlowNoCost;
constexpr uint32_t kNoPrev = 0xFFFFFFFFu;
constexpr uint32_t kNoNode = 0xFFFFFFFFu;

// How far ahead of its relaxation a connection is fetched.
constexpr size_t kPrefetchConnectionsAhead = 24;
// Arrays from this length on belong to networks too large for the caches.
constexpr size_t kPrefetchFromLinks = 200;

// "(<node>, <node>)"
std::string DescribeNodes(const VeinGlowNodeList& nodes) {
  std::string text = "(";
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (k > 0) text += ", ";
    text += nodes[k]->description();
  }
  return text + ")";
}

// The tables of one search, by node number (see RouteSearch).
struct Tables {
  VeinGlowNode* const* byIndex;
  uint32_t* costs;
  uint32_t* candidates;
  uint32_t* prev;
  uint8_t* settled;
  uint32_t* stepLeast;  // the wide sweeps' least candidate costs, eight a step of 32 numbers
  uint32_t indexSize;   // one past the highest node number
};

// One relaxation: the way into the node numbered o at edge cost w from the settled node numbered
// n (cost c), an unsigned 32-bit sum. Strictly lower only: of equally cheap ways into a node the
// first one found stays. A settled node is not tested: a sum that wrapped round may still lower
// its cost and way in, as it does the slot's, but the node is not reached again.
inline void Relax(uint32_t o, uint32_t w, uint32_t n, uint32_t c, const Tables& s) {
  const uint32_t t = c + w;
  if (t < s.costs[o]) {
    s.costs[o] = t;
    s.prev[o] = n;
    if (s.settled[o] == 0) s.candidates[o] = t;
  }
}

// Of two candidates of the same cost, the node at the higher address is settled first.
inline bool SettlesBefore(uint32_t a, uint32_t b, const Tables& s) {
  return s.candidates[a] < s.candidates[b] ||
         (s.candidates[a] == s.candidates[b] && reinterpret_cast<uintptr_t>(s.byIndex[a]) >
                                                    reinterpret_cast<uintptr_t>(s.byIndex[b]));
}

// The costs that do not fit the row, relaxed before it: each number is relaxed once either way,
// and the relaxations of one settled node touch different numbers, so their order changes nothing.
inline void RelaxEscapes(const CostRow& row, uint32_t n, uint32_t c, const Tables& s) {
  for (const CostRow::Escape& e : row.escapes) Relax(e.number, e.cost, n, c, s);
}

// The next node to settle among the numbers from `first` on, one at a time; kNoNode when none
// is reached and unsettled.
uint32_t SelectPlain(uint32_t first, uint32_t best, const Tables& s) {
  for (uint32_t o = first; o < s.indexSize; ++o) {
    if (s.candidates[o] != kInfinity && (best == kNoNode || SettlesBefore(o, best, s))) best = o;
  }
  return best;
}

// The row and the selection in one sweep, one number at a time. The node's own number holds 0,
// which gives its own cost and so no improvement; a free number has cost 0, which nothing is
// below.
uint32_t RelaxRowAndSelectPlain(const CostRow& row, uint32_t n, uint32_t c, const Tables& s) {
  RelaxEscapes(row, n, c, s);
  const CostRow::Cost* costs = row.costs.data();
  uint32_t best = kNoNode;
  for (uint32_t o = 0; o < s.indexSize; ++o) {
    if (costs[o] != CostRow::kEscapedCost) Relax(o, costs[o], n, c, s);
    if (s.candidates[o] != kInfinity && (best == kNoNode || SettlesBefore(o, best, s))) best = o;
  }
  return best;
}

#if defined(__x86_64__)
// Chosen at run time, so the program still runs where AVX2 is missing.
#define VG_AVX2 __attribute__((target("avx2")))

// Below this a settled cost plus any short cost stays below 2^32.
constexpr uint32_t kWrapFreeBelow = 0xFFFFFFFFu - CostRow::kLargestShortCost;

// The improvements among the numbers first to first + 31, one bit each in `better`, in number
// order. Kept out of the sweep, whose registers then hold across it.
__attribute__((noinline)) void ImproveMarked(const CostRow::Cost* row, uint32_t first, uint32_t better, uint32_t n,
                                             uint32_t c, const Tables& s) {
  while (better != 0) {
    const uint32_t k = first + static_cast<uint32_t>(__builtin_ctz(better));
    better &= better - 1;
    Relax(k, row[k], n, c, s);
  }
}

// The lanes of the numbers o to o + 7 of the row whose sum with c is not below their cost, all
// ones: one unsigned compare of eight sums. A short cost is below 0x8000, so sign extension
// widens it unchanged and an escaped one to infinity, which the larger of sum and cost keeps. The
// sums do not wrap round (see kWrapFreeBelow), so the sum is the 32-bit one.
VG_AVX2 inline __m256i NoBetterLanes(const CostRow::Cost* row, const uint32_t* costs, uint32_t o, __m256i settled) {
  const __m256i w = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + o)));
  const __m256i known = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + o));
  const __m256i t = _mm256_max_epu32(_mm256_add_epi32(settled, w), w);
  return _mm256_cmpeq_epi32(_mm256_max_epu32(t, known), t);
}

// The lanes that are better, one bit each.
VG_AVX2 inline uint32_t Better(__m256i noBetter) {
  return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(noBetter))) & 0xFFu;
}

// Whether every lane of the four is no better: most steps of most sweeps improve nothing, and
// for them one test takes the place of four masks.
VG_AVX2 inline bool NoneBetter(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i all = _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d));
  return _mm256_testc_si256(all, _mm256_set1_epi32(-1)) != 0;
}

VG_AVX2 inline __m256i Candidates(const Tables& s, uint32_t o) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.candidates + o));
}

VG_AVX2 inline uint32_t LeastLane(__m256i v) {
  __m128i m = _mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

// The sweeps go 32 numbers a step, and keep for each full step the least candidate cost of each
// of its eight lanes: the next node is then looked for only in the steps that hold the least
// cost, instead of in every number once more.
constexpr uint32_t kStep = 32;
// A large network's rows come from memory, and the processor's own prefetching stops at the
// edge of each page: the sweep asks for the row this many numbers ahead of its step.
constexpr uint32_t kRowPrefetchAhead = 512;

VG_AVX2 inline __m256i LeastOfStep(const Tables& s, uint32_t o) {
  return _mm256_min_epu32(_mm256_min_epu32(Candidates(s, o), Candidates(s, o + 8)),
                          _mm256_min_epu32(Candidates(s, o + 16), Candidates(s, o + 24)));
}

VG_AVX2 inline void KeepStepLeast(const Tables& s, uint32_t step, __m256i least) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.stepLeast + 8 * step), least);
}

// The numbers o to o + 7 whose candidate cost is `wanted`, one bit each.
VG_AVX2 inline uint32_t LanesAt(const Tables& s, uint32_t o, __m256i wanted) {
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(Candidates(s, o), wanted))));
}

// Of the candidates of the least cost `least`, the one at the highest address (most often there
// is one), from the least costs kept for the first `steps` steps and the numbers after them. The
// steps and numbers that hold the cost are gathered as bits and visited bit by bit: which of
// them do is as good as random, and a branch on each would be mispredicted.
VG_AVX2 uint32_t SelectAt(uint32_t least, uint32_t steps, const Tables& s) {
  if (least == kInfinity) return kNoNode;
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(least));
  uint32_t best = kNoNode;
  for (uint32_t first = 0; first < steps; first += 64) {
    const uint32_t last = std::min(steps, first + 64);
    uint64_t matching = 0;
    for (uint32_t step = first; step < last; ++step) {
      const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.stepLeast + 8 * step));
      const bool holds = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(lanes, wanted))) != 0;
      matching |= static_cast<uint64_t>(holds) << (step - first);
    }
    while (matching != 0) {
      const uint32_t o = (first + static_cast<uint32_t>(__builtin_ctzll(matching))) * kStep;
      matching &= matching - 1;
      uint32_t numbers = LanesAt(s, o, wanted) | LanesAt(s, o + 8, wanted) << 8 | LanesAt(s, o + 16, wanted) << 16 |
                         LanesAt(s, o + 24, wanted) << 24;
      while (numbers != 0) {
        const uint32_t k = o + static_cast<uint32_t>(__builtin_ctz(numbers));
        numbers &= numbers - 1;
        if (best == kNoNode || SettlesBefore(k, best, s)) best = k;
      }
    }
  }
  return SelectPlain(steps * kStep, best, s);
}

// The next node to settle, from the candidates alone.
VG_AVX2 uint32_t SelectWide(const Tables& s) {
  __m256i least = _mm256_set1_epi32(-1);
  uint32_t o = 0;
  for (; o + kStep <= s.indexSize; o += kStep) {
    const __m256i step = LeastOfStep(s, o);
    KeepStepLeast(s, o / kStep, step);
    least = _mm256_min_epu32(least, step);
  }
  const uint32_t steps = o / kStep;
  uint32_t m = LeastLane(least);
  for (; o < s.indexSize; ++o) m = std::min(m, s.candidates[o]);
  return SelectAt(m, steps, s);
}

// The row and the selection in one sweep, eight numbers at a time, four such blocks a step: the
// sums compared with the costs, the improvements made, and the least candidate costs kept.
VG_AVX2 uint32_t RelaxRowAndSelectWide(const CostRow& row, uint32_t n, uint32_t c, const Tables& s) {
  // A settled cost so high that a short cost added to it wraps round: one number at a time.
  if (c >= kWrapFreeBelow) return RelaxRowAndSelectPlain(row, n, c, s);
  const CostRow::Cost* w = row.costs.data();
  // The row's first lines are on their way while the escapes are relaxed.
  for (uint32_t o = 0; o < kRowPrefetchAhead && o < s.indexSize; o += kStep) __builtin_prefetch(w + o);
  RelaxEscapes(row, n, c, s);
  const uint32_t* costs = s.costs;
  const uint32_t count = s.indexSize;
  const __m256i settled = _mm256_set1_epi32(static_cast<int>(c));
  __m256i least = _mm256_set1_epi32(-1);
  uint32_t o = 0;
  for (; o + kStep <= count; o += kStep) {
    if (o + kRowPrefetchAhead < count) __builtin_prefetch(w + o + kRowPrefetchAhead);
    const __m256i nb0 = NoBetterLanes(w, costs, o, settled), nb1 = NoBetterLanes(w, costs, o + 8, settled);
    const __m256i nb2 = NoBetterLanes(w, costs, o + 16, settled), nb3 = NoBetterLanes(w, costs, o + 24, settled);
    if (!NoneBetter(nb0, nb1, nb2, nb3)) {
      ImproveMarked(w, o, Better(nb0) | Better(nb1) << 8 | Better(nb2) << 16 | Better(nb3) << 24, n, c, s);
    }
    const __m256i step = LeastOfStep(s, o);
    KeepStepLeast(s, o / kStep, step);
    least = _mm256_min_epu32(least, step);
  }
  const uint32_t steps = o / kStep;
  for (; o + 8 <= count; o += 8) {
    const uint32_t better = Better(NoBetterLanes(w, costs, o, settled));
    if (better != 0) ImproveMarked(w, o, better, n, c, s);
    least = _mm256_min_epu32(least, Candidates(s, o));
  }
  uint32_t m = LeastLane(least);
  for (; o < count; ++o) {
    if (w[o] != CostRow::kEscapedCost) Relax(o, w[o], n, c, s);
    m = std::min(m, s.candidates[o]);
  }
  return SelectAt(m, steps, s);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The connection's cost as the search takes it: the cache, computed first if it is empty.
inline uint32_t EdgeCost(VeinGlowConnection* k) {
  const uint32_t w = k->cachedCost();
  return w == kVeinGlowNoCost ? k->cost() : w;
}

// How a settled node's connections are relaxed when its row is not valid, in array order.
enum class Relaxation {
  kFill,  // from the connections, writing each cost into the row for the searches after this one
  kRead,  // from the connections only, while another search fills the row
};

// Relaxes every connection of the settled node `node` (number n, cost c) from the connections
// themselves. In a large network the connections lie all over the heap and beyond the caches:
// fetching them a few steps ahead of their turn makes the misses overlap instead of coming one by
// one. A small network stays in the caches, where the fetching would only cost time.
template <Relaxation kHow, bool kPrefetch>
void RelaxConnections(VeinGlowNode* node, CostRow* row, uint32_t n, uint32_t c, const Tables& s) {
  const std::vector<VeinGlowConnectionRef>& array = *node->routingLinks();
  const VeinGlowConnectionRef* links = array.data();
  const size_t linkCount = array.size();
  for (size_t j = 0; j < linkCount; ++j) {
    if constexpr (kPrefetch) {
      if (j + kPrefetchConnectionsAhead < linkCount) {
        const VeinGlowConnection* ahead = links[j + kPrefetchConnectionsAhead].get();
        __builtin_prefetch(ahead->cachedCostAddress());
        __builtin_prefetch(ahead->otherNodeFor(node));
      }
    }
    VeinGlowConnection* k = links[j].get();
    const uint32_t o = k->otherNodeFor(node)->routingIndex();
    const uint32_t w = EdgeCost(k);
    if constexpr (kHow == Relaxation::kFill) CostRows::fillCost(*row, o, w);
    Relax(o, w, n, c, s);
  }
}

// The settled node's row is stale: the first search to claim the row fills it as it goes, for
// the searches after it; the others read the connections only, unless the row was published
// meanwhile.
template <bool kPrefetch>
bool RelaxStale(VeinGlowNode* node, uint32_t n, uint32_t c, const Tables& s) {
  if (node->costCopiesValid()) return false;
  if (CostRow* row = CostRows::claimRow(*node)) {
    RelaxConnections<Relaxation::kFill, kPrefetch>(node, row, n, c, s);
    CostRows::publishRow(*node);
  } else if (!node->costCopiesValid()) {
    RelaxConnections<Relaxation::kRead, kPrefetch>(node, nullptr, n, c, s);
  } else {
    return false;
  }
  return true;
}

// Step 1: the tables start as the search needs them: every node unreached and unsettled; the
// costs are the slots' once reset: infinity for the live nodes, the left-overs of this thread's
// earlier searches for the condemned ones (a way in must undercut them), 0 for the source. A free
// number holds 0, so that no row's cost there is taken as a way in.
void ResetTables(const VeinGlowNetwork& network, VeinGlowNode* from, size_t slotOffset, const Tables& s) {
  std::fill(s.costs, s.costs + s.indexSize, kInfinity);
  std::fill(s.candidates, s.candidates + s.indexSize, kInfinity);
  std::fill(s.prev, s.prev + s.indexSize, kNoPrev);
  std::fill(s.settled, s.settled + s.indexSize, 0);
  for (const uint32_t k : network.costRows().numbers().freeNumbers()) s.costs[k] = 0;
  for (const std::shared_ptr<VeinGlowNode>& node : network.destroyNodesList()) {
    const uint32_t k = node->routingIndex();
    if (k < s.indexSize && s.byIndex[k] == node.get()) s.costs[k] = node->slotAtOffset(slotOffset).cost;
  }
  const uint32_t source = from->routingIndex();
  if (source < s.indexSize && s.byIndex[source] == from) s.costs[source] = 0;
}

// Step 2: the settled node's connections relaxed and the next node to settle chosen: in one
// sweep from a valid row, else from the connections and then a sweep of the candidates.
uint32_t RelaxAndSelect(VeinGlowNode* node, uint32_t n, bool wide, bool large, const Tables& s) {
  const uint32_t c = s.costs[n];
  const bool fromConnections = large ? RelaxStale<true>(node, n, c, s) : RelaxStale<false>(node, n, c, s);
#if defined(__x86_64__)
  if (wide) return fromConnections ? SelectWide(s) : RelaxRowAndSelectWide(*node->costRow(), n, c, s);
#endif
  (void)wide;
  return fromConnections ? SelectPlain(0, kNoNode, s) : RelaxRowAndSelectPlain(*node->costRow(), n, c, s);
}

// Step 3: the slots as the search leaves them: each numbered node's cost, and its prev where the
// search found a way in. A live node the search did not reach keeps the reset's infinity, a
// condemned one its left-over. A source that has left the network has no number.
void WriteSlots(VeinGlowNode* from, size_t slotOffset, const Tables& s) {
  for (uint32_t o = 0; o < s.indexSize; ++o) {
    VeinGlowNode* node = s.byIndex[o];
    if (node == nullptr) continue;
    VeinGlowNodePerThread& slot = node->slotAtOffset(slotOffset);
    slot.cost = s.costs[o];
    if (s.prev[o] != kNoPrev) {
      VeinGlowNode* p = s.byIndex[s.prev[o]];
      slot.prev = p;
      slot.prevID = p->id();
    }
  }
  from->slotAtOffset(slotOffset).cost = 0;
}

// Step 4: the first hop of the route the slots hold, walked back from the destination, and the
// source's connection that leads there.
VeinGlowConnection* FirstHop(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to, size_t slotOffset) {
  VeinGlowNode* firstHop = nullptr;
  if (from != to) {
    for (VeinGlowNode* t = to;;) {
      if (t == nullptr) throw VeinGlowInternalInconsistency(std::string(kSearchName) + ": prev == NULL!");
      VeinGlowNode* p = t->slotAtOffset(slotOffset).prev;
      if (p == from) {
        firstHop = t;
        break;
      }
      t = p;
    }
  }
  if (const std::vector<VeinGlowConnectionRef>* source = from->routingLinks()) {
    const VeinGlowConnectionRef* links = source->data();
    const size_t count = source->size();
    for (size_t j = 0; j < count; ++j) {
      // In a large network the connections lie beyond the caches: fetch ahead, as the relaxation does.
      if (count >= kPrefetchFromLinks && j + kPrefetchConnectionsAhead < count) {
        __builtin_prefetch(links[j + kPrefetchConnectionsAhead].get());
      }
      if (links[j]->containsNode(firstHop)) return links[j].get();
    }
  }
  VGLog("%s: execution should never reach here, destination %s  nodes %s", kSearchName, to->description().c_str(),
        DescribeNodes(network.nodes()).c_str());
  return nullptr;
}

// The result of a search to one destination.
struct OneRoute final : RouteSearch::RouteSink {
  VeinGlowConnection* firstHop = nullptr;
  void routeFound(size_t, VeinGlowConnection* hop) override { firstHop = hop; }
};

// Whether the search has settled a condemned node other than the source. The searches made
// before by the thread have left a way into it in its slot, so that the thread's next search,
// which reads the slot, would not reach it again on the same way, nor settle it: the search
// cannot go on as that one.
bool SettledCondemned(const VeinGlowNetwork& network, const VeinGlowNode* from, const Tables& s) {
  for (const std::shared_ptr<VeinGlowNode>& node : network.destroyNodesList()) {
    const uint32_t k = node->routingIndex();
    if (node.get() != from && k < s.indexSize && s.byIndex[k] == node.get() && s.settled[k] != 0) return true;
  }
  return false;
}
}  // namespace

RouteSearch::RouteSearch(const RoutingOptions& options) : mOptions(options) {
#if defined(__x86_64__)
  mWide = kHasAvx2 && !options.plainRelaxation;
#else
  mWide = false;
#endif
}


VeinGlowConnection* RouteSearch::searchConnectionFrom(const VeinGlowNetwork& network, VeinGlowNode* from,
                                                      VeinGlowNode* to) {
  OneRoute route;
  searchConnectionsFrom(network, from, std::span<VeinGlowNode* const>(&to, 1), route);
  return route.firstHop;
}

void RouteSearch::searchConnectionsFrom(const VeinGlowNetwork& network, VeinGlowNode* from,
                                        std::span<VeinGlowNode* const> to, RouteSink& sink) {
  const int32_t i = NodeGetThreadID(&network);
  // A thread numbered beyond the slot count has no slot of its own: it routes nothing rather
  // than write into another thread's slot or past the node's block.
  if (i < 0 || i >= gProcessorCount) {
    for (size_t k = 0; k < to.size(); ++k) sink.routeFound(k, nullptr);
    return;
  }
  search(network, from, to, i, sink);
}

void RouteSearch::search(const VeinGlowNetwork& network, VeinGlowNode* from, std::span<VeinGlowNode* const> to,
                         int32_t i, RouteSink& sink) {
  const NodeIndexTable& numbers = network.costRows().numbers();
  const uint32_t indexSize = numbers.size();
  if (mCosts.size() < indexSize) {
    mCosts.resize(indexSize);
    mCandidates.resize(indexSize);
    mPrev.resize(indexSize);
    mSettled.resize(indexSize);
    mStepLeast.resize(indexSize / 4);
    mWanted.resize(indexSize);
  }
  if (mGiven.size() < to.size()) mGiven.resize(to.size());
  const Tables s{numbers.data(),  mCosts.data(),     mCandidates.data(), mPrev.data(),
                 mSettled.data(), mStepLeast.data(), indexSize};
  const size_t slotOffset = VeinGlowNode::slotOffset(i);
  const bool large = indexSize >= kPrefetchFromLinks;
  const auto numberOf = [&](const VeinGlowNode* node) {
    const uint32_t k = node->routingIndex();
    return k < indexSize && s.byIndex[k] == node ? k : kNoNode;
  };

  // A destination that has left the network has no number: it is given when nothing more can be
  // settled, as its own search would end.
  for (size_t k = 0; k < to.size(); ++k) {
    mGiven[k] = 0;
    if (const uint32_t n = numberOf(to[k]); n != kNoNode) mWanted[n] = 1;
  }
  size_t left = to.size();
  size_t givenThisRound = 0;
  bool slotsWritten = false;
  // Gives each destination left that `matches` from the tables as they stand, unless the search
  // can no longer stand for the thread's next one: false when it must start afresh.
  const auto giveEach = [&](auto matches) {
    for (size_t k = 0; k < to.size() && left > 0; ++k) {
      if (mGiven[k] != 0 || !matches(to[k])) continue;
      if (givenThisRound > 0 && SettledCondemned(network, from, s)) return false;
      if (!slotsWritten) WriteSlots(from, slotOffset, s);
      slotsWritten = true;
      VeinGlowConnection* firstHop = FirstHop(network, from, to[k], slotOffset);
      if (mOptions.observer != nullptr) [[unlikely]] mOptions.observer(network, from, to[k], i, firstHop);
      sink.routeFound(k, firstHop);
      mGiven[k] = 1;
      --left;
      ++givenThisRound;
    }
    return true;
  };
  // One search a round, continued from destination to destination; the next round starts
  // afresh from the slots that the last destination given left.
  while (left > 0) {
    ResetTables(network, from, slotOffset, s);
    slotsWritten = false;
    givenThisRound = 0;
    // The source is settled first. One that has left the network while a package still stood on
    // it has no number and no connections: nothing else is reached.
    uint32_t n = numberOf(from);
    bool exact = true;
    while (n != kNoNode) {
      s.settled[n] = 1;
      s.candidates[n] = kInfinity;
      VeinGlowNode* node = s.byIndex[n];
      if (mWanted[n] != 0) {
        exact = giveEach([node](const VeinGlowNode* d) { return d == node; });
        if (!exact || left == 0) break;
      }
      if (large && VGEndRequested()) {
        // A search of a network this large takes long enough to hold up the end of the process,
        // and then its route is never used: the worker leaves the packages where they stand.
        WriteSlots(from, slotOffset, s);
        for (size_t k = 0; k < to.size(); ++k) {
          if (mGiven[k] == 0) sink.routeFound(k, nullptr);
        }
        left = 0;
        break;
      }
      n = RelaxAndSelect(node, n, mWide, large, s);
      slotsWritten = false;
    }
    // Nothing more to settle: every destination left is given from the same tables.
    if (exact && n == kNoNode) giveEach([](const VeinGlowNode*) { return true; });
  }
  // Destinations never settled keep their mark until here.
  for (VeinGlowNode* node : to) {
    if (const uint32_t d = numberOf(node); d != kNoNode) mWanted[d] = 0;
  }
}

std::string RouteSearch::printNodes(const VeinGlowNetwork& network) {
  const int32_t i = NodeGetThreadID(&network);
  if (i < 0 || i >= gProcessorCount) return std::string();

  // A prev may be left over from a search in which it pointed to a node that has since left the
  // graph and may be freed, its block perhaps reused by a newer node: only the node that the
  // slot names by address and id together is described, and only while it is in the graph.
  std::unordered_map<const VeinGlowNode*, uint32_t> inGraph;
  for (const auto& node : network.nodes()) inGraph.emplace(node.get(), node->id());
  for (const auto& node : network.destroyNodesList()) inGraph.emplace(node.get(), node->id());
  const auto stillThere = [&](const VeinGlowNodePerThread& slot) {
    const auto found = inGraph.find(slot.prev);
    return found != inGraph.end() && found->second == slot.prevID;
  };

  std::string text;
  for (const std::shared_ptr<VeinGlowNode>& node : network.nodes()) {
    const VeinGlowNodePerThread& slot = node->slot(i);
    std::string prev = slot.prev == nullptr          ? std::string("(null)")
                       : stillThere(slot)              ? slot.prev->description()
                                                       : std::string("(removed)");
    char cost[16];
    std::snprintf(cost, sizeof cost, "%u", slot.cost);
    text += node->description() + " cost:" + cost + " prev:" + prev + "\n";
  }
  return text;
}
