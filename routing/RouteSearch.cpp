#include "routing/RouteSearch.h"

#include <algorithm>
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

// What one search works with besides the visited set: the node numbers, the thread's slots and
// their dense mirror, the queue.
struct SearchState {
  VeinGlowNode* const* byIndex;
  uint32_t* slotCosts;  // by node number, equal to the slots' costs
  size_t slotOffset;    // where the thread's slot lies in every node
  VeinGlowOrderedQueue& queue;
  bool wide;            // relaxations from rows eight at a time
  const VeinGlowNode* to;
  // The value of the destination's latest queue entry, infinity before it has one. An entry of
  // a higher value comes out of the queue only after that one, when the search has ended: it is
  // not added at all. The order is total, so every entry that does come out comes out as before.
  uint32_t& destinationEntry;
  uint32_t indexSize;  // one past the highest node number
  bool large;          // a network too large for the caches
};

// Takes the way into m at the lower cost t from the settled node n: its slot and the queue.
inline void TakeWay(VeinGlowNode* m, uint32_t t, VeinGlowNode* n, const SearchState& s) {
  VeinGlowNodePerThread& slot = m->slotAtOffset(s.slotOffset);
  slot.cost = t;
  slot.prevID = n->id();
  slot.prev = n;
  if (m == s.to) {
    s.destinationEntry = t;
  } else if (t > s.destinationEntry) {
    return;
  }
  s.queue.addObject(m, t);
}

// The same for the node numbered o, whose mirrored cost follows.
inline void Improve(VeinGlowNode* m, uint32_t o, uint32_t t, VeinGlowNode* n, const SearchState& s) {
  s.slotCosts[o] = t;
  TakeWay(m, t, n, s);
}

// One relaxation: the way into the node numbered o at edge cost w from the settled node n (cost
// c). Strictly lower only: of equally cheap ways into a node the first one found stays.
inline void Relax(uint32_t o, uint32_t w, VeinGlowNode* n, uint32_t c, const SearchState& s) {
  const uint32_t t = c + w;
  if (t < s.slotCosts[o]) Improve(s.byIndex[o], o, t, n, s);
}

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

// Relaxes every connection of the settled node n from the connections themselves. In a large
// network the connections lie all over the heap and beyond the caches: fetching them a few steps
// ahead of their turn makes the misses overlap instead of coming one by one. A small network
// stays in the caches, where the fetching would only cost time.
template <Relaxation kHow, bool kPrefetch>
inline void RelaxConnections(const VeinGlowConnectionRef* links, uint32_t* row, size_t linkCount,
                             VeinGlowNode* n, uint32_t c, const SearchState& s) {
  for (size_t j = 0; j < linkCount; ++j) {
    if constexpr (kPrefetch) {
      if (j + kPrefetchConnectionsAhead < linkCount) {
        const VeinGlowConnection* ahead = links[j + kPrefetchConnectionsAhead].get();
        __builtin_prefetch(ahead->cachedCostAddress());
        __builtin_prefetch(ahead->otherNodeFor(n));
      }
    }
    VeinGlowConnection* k = links[j].get();
    const uint32_t o = k->otherNodeFor(n)->routingIndex();
    const uint32_t w = EdgeCost(k);
    if constexpr (kHow == Relaxation::kFill) row[o] = w;
    Relax(o, w, n, c, s);
  }
}

// Relaxes every number from a valid row, in number order: each other node is relaxed once from
// n either way, and the queue's order is total, so the order of the relaxations changes nothing.
// The own number holds 0, which gives n's own cost and so no improvement; a free number has 0
// in the slot costs, which nothing is below.
inline void RelaxRowPlain(const uint32_t* row, uint32_t first, uint32_t count, VeinGlowNode* n, uint32_t c,
                          const SearchState& s) {
  for (uint32_t o = first; o < count; ++o) Relax(o, row[o], n, c, s);
}

#if defined(__x86_64__)
// The improvements among the numbers first to first + 31, one bit each in `better`, in number
// order. Kept out of the loop below, whose registers then hold across it.
__attribute__((noinline)) void ImproveMarked(const uint32_t* row, uint32_t first, uint32_t better, VeinGlowNode* n,
                                             uint32_t c, const SearchState& s) {
  while (better != 0) {
    const uint32_t k = first + static_cast<uint32_t>(__builtin_ctz(better));
    better &= better - 1;
    Relax(k, row[k], n, c, s);
  }
}

// The numbers a row and the slot costs share, eight at a time: the row's costs added to c, one
// unsigned compare with the slot costs of the same numbers; four such blocks make one step.
// Chosen at run time, so the program still runs where AVX2 is missing.
__attribute__((target("avx2"))) inline uint32_t BetterLanes(const uint32_t* row, const uint32_t* best, uint32_t o,
                                                            __m256i settled) {
  const __m256i costs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + o));
  const __m256i slots = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(best + o));
  const __m256i t = _mm256_add_epi32(settled, costs);  // wraps as the 32-bit sum does
  // t >= slot, unsigned, where the larger of the two is t.
  const __m256i noBetter = _mm256_cmpeq_epi32(_mm256_max_epu32(t, slots), t);
  return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(noBetter))) & 0xFFu;
}

__attribute__((target("avx2"))) void RelaxRowAvx2(const uint32_t* row, uint32_t count, VeinGlowNode* n, uint32_t c,
                                                  const SearchState& s) {
  const uint32_t* best = s.slotCosts;
  uint32_t o = 0;
  for (; o + 32 <= count; o += 32) {
    const __m256i settled = _mm256_set1_epi32(static_cast<int>(c));
    const uint32_t better = BetterLanes(row, best, o, settled) | BetterLanes(row, best, o + 8, settled) << 8 |
                            BetterLanes(row, best, o + 16, settled) << 16 | BetterLanes(row, best, o + 24, settled) << 24;
    if (better != 0) ImproveMarked(row, o, better, n, c, s);
  }
  for (; o + 8 <= count; o += 8) {
    const uint32_t better = BetterLanes(row, best, o, _mm256_set1_epi32(static_cast<int>(c)));
    if (better != 0) ImproveMarked(row, o, better, n, c, s);
  }
  RelaxRowPlain(row, o, count, n, c, s);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// From a valid row, with the widest relaxation the processor has.
inline void RelaxRow(const uint32_t* row, uint32_t indexSize, VeinGlowNode* n, uint32_t c, const SearchState& s) {
#if defined(__x86_64__)
  if (s.wide) return RelaxRowAvx2(row, indexSize, n, c, s);
#endif
  RelaxRowPlain(row, 0, indexSize, n, c, s);
}

// Relaxes the settled node n (cost c) from its connections, whose row is stale: the first search
// to claim the row fills it as it goes, for the searches after it; the others read the
// connections only, unless the row was published meanwhile.
template <bool kPrefetch>
inline void RelaxStale(VeinGlowNode* n, uint32_t c, const SearchState& s) {
  const std::vector<VeinGlowConnectionRef>& links = *n->routingLinks();
  if (n->costCopiesValid()) {
    RelaxRow(n->costRow(), s.indexSize, n, c, s);
  } else if (uint32_t* row = CostRows::claimRow(*n)) {
    RelaxConnections<Relaxation::kFill, kPrefetch>(links.data(), row, links.size(), n, c, s);
    CostRows::publishRow(*n);
  } else {
    RelaxConnections<Relaxation::kRead, kPrefetch>(links.data(), nullptr, links.size(), n, c, s);
  }
}

// Step 1: the thread's slots and their dense mirror start as the search needs them, and the
// queue holds the source alone. Every live node's slot is reset to infinity, the source's to 0;
// the mirror is equal to the slot of every node the search can reach: infinity for the live
// nodes, the left-overs of earlier searches for the condemned ones, 0 for the source. A free
// number holds 0, so that no row's cost there is taken as a way in.
void ResetScratch(const VeinGlowNetwork& network, VeinGlowNode* from, const SearchState& s,
                  VisitedNodeSet& visited) {
  for (const std::shared_ptr<VeinGlowNode>& node : network.nodes()) node->slotAtOffset(s.slotOffset).cost = kVeinGlowNoCost;
  from->slotAtOffset(s.slotOffset).cost = 0;
  std::fill(s.slotCosts, s.slotCosts + s.indexSize, kVeinGlowNoCost);
  for (const uint32_t k : network.costRows().numbers().freeNumbers()) s.slotCosts[k] = 0;
  const auto mirror = [&](VeinGlowNode* node) {
    const uint32_t k = node->routingIndex();
    if (k < s.indexSize && s.byIndex[k] == node) s.slotCosts[k] = node->slotAtOffset(s.slotOffset).cost;
  };
  for (const std::shared_ptr<VeinGlowNode>& node : network.destroyNodesList()) mirror(node.get());
  // The source may have left the network while a package still stands on it unrouted.
  mirror(from);
  s.queue.removeAllObjects();
  visited.removeAllObjects();
  s.queue.addObject(from, 0);
}

// Step 2: the next node to settle, none when the queue runs dry. Entries of nodes settled through
// an earlier entry are passed over.
VeinGlowNode* SettleNext(const SearchState& s, VisitedNodeSet& visited) {
  while (s.queue.count() != 0) {
    VeinGlowNode* n = s.queue.pop();
    // The entry now at the top is most often the next one out: its node's fields are fetched
    // while this node is relaxed, since the rows streamed through the caches have pushed them out.
    if (s.queue.count() != 0) __builtin_prefetch(s.queue.entryAt(0).object);
    const uint32_t own = n->routingIndex();
    const bool numbered = own < s.indexSize && s.byIndex[own] == n;
    if (numbered ? visited.addNumber(own) : visited.addNode(n)) return n;
  }
  return nullptr;
}

// Step 3: every connection of the settled node n, from its row when that is valid, otherwise from
// the connections themselves. A valid row joins n to every other numbered node once: the array
// itself, out in the map, need not be loaded.
void RelaxConnectionsOf(VeinGlowNode* n, const SearchState& s) {
  const uint32_t c = n->slotAtOffset(s.slotOffset).cost;
  if (n->costCopiesValid()) {
    RelaxRow(n->costRow(), s.indexSize, n, c, s);
  } else if (s.large) {
    RelaxStale<true>(n, c, s);
  } else {
    RelaxStale<false>(n, c, s);
  }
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
  const int32_t i = NodeGetThreadID(&network);
  // A thread numbered beyond the slot count has no slot of its own: it routes nothing rather
  // than write into another thread's slot or past the node's block.
  if (i < 0 || i >= gProcessorCount) return nullptr;
  VeinGlowConnection* firstHop = search(network, from, to, i);
  if (mOptions.observer != nullptr) [[unlikely]] mOptions.observer(network, from, to, i, firstHop);
  return firstHop;
}

VeinGlowConnection* RouteSearch::search(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to,
                                        int32_t i) {
  const NodeIndexTable& numbers = network.costRows().numbers();
  const uint32_t indexSize = numbers.size();
  if (mSlotCosts.size() < indexSize) mSlotCosts.resize(indexSize);
  uint32_t destinationEntry = from == to ? 0 : kVeinGlowNoCost;
  const SearchState state{numbers.data(), mSlotCosts.data(), VeinGlowNode::slotOffset(i), mQueue, mWide, to,
                          destinationEntry, indexSize, indexSize >= kPrefetchFromLinks};

  ResetScratch(network, from, state, mVisited);
  while (VeinGlowNode* n = SettleNext(state, mVisited)) {
    if (n == to) break;
    if (n->routingLinks() == nullptr) continue;  // a source that has left the network
    if (state.large && VGEndRequested()) {
      // A search of a network this large takes long enough to hold up the end of the process,
      // and then its route is never used: the worker leaves the package where it stands.
      mQueue.removeAllObjects();
      mVisited.removeAllObjects();
      return nullptr;
    }
    RelaxConnectionsOf(n, state);
  }
  // The queue and the set keep no reference worth keeping past the search.
  mQueue.removeAllObjects();
  mVisited.removeAllObjects();
  return FirstHop(network, from, to, state.slotOffset);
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
