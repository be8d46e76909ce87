// The view's route search: Dijkstra's algorithm over the calling thread's routing slots, with the
// ordered queue as priority queue and a visited set to skip stale queue entries, stopping as soon
// as the destination is settled. Only the first hop of the route is returned, because packages
// are routed afresh at every node.
#include <algorithm>
#include <cstdio>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <unordered_map>
#include <vector>

#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
#include "platform/Log.h"
#include "routing/RoutingSlots.h"
#include "routing/VeinGlowInternalInconsistency.h"
#include "routing/VeinGlowOrderedQueue.h"
#include "routing/VisitedNodeSet.h"

namespace {

constexpr const char* kSearchName = "-[VeinGlowView searchConnectionFrom:to:]";

// Each routing thread keeps one queue and one visited set for all its searches; every search
// empties them first, so they behave like new ones without allocating per search.
thread_local VeinGlowOrderedQueue tQueue;
thread_local VisitedNodeSet tVisited;
// The costs of the thread's slots by node number, kept equal to the slots through the search:
// a relaxation compares against this dense row, which fits the nearest cache, instead of
// reaching every neighbour's slot on a line of its own. A slot is written only when the cost
// improves, which is rare beside the comparisons.
thread_local std::vector<uint32_t> tSlotCosts;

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

// What one search works with besides the queue: the node numbers, the thread's slots and their
// dense mirror.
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

// The same for a node reached through a connection of a map edited by hand, which may have no
// number: its slot is compared itself.
inline void RelaxUnnumbered(VeinGlowNode* m, uint32_t w, VeinGlowNode* n, uint32_t c, const SearchState& s,
                            uint32_t indexSize) {
  const uint32_t t = c + w;
  const uint32_t o = m->routingIndex();
  const bool numbered = o < indexSize && s.byIndex[o] == m;
  if (numbered) return Relax(o, w, n, c, s);
  if (t < m->slotAtOffset(s.slotOffset).cost) TakeWay(m, t, n, s);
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

// From the connections of a node whose row is stale: the first search to claim it fills it.
template <bool kPrefetch>
inline void RelaxStale(VeinGlowNode::RoutingAdjacency& adjacency, size_t linkCount, uint32_t indexSize,
                       VeinGlowNode* n, uint32_t c, const SearchState& s) {
  const VeinGlowConnectionRef* links = adjacency.links->data();
  uint32_t* row = adjacency.costRow.data();
  if (n->costCopiesValid()) {
    RelaxRow(row, indexSize, n, c, s);  // published by another search meanwhile
  } else if (n->claimCostCopies()) {
    RelaxConnections<Relaxation::kFill, kPrefetch>(links, row, linkCount, n, c, s);
    n->publishCostCopies();
  } else {
    RelaxConnections<Relaxation::kRead, kPrefetch>(links, row, linkCount, n, c, s);
  }
}

}  // namespace

VeinGlowView::SearchObserver VeinGlowView::gSearchObserver = nullptr;
bool VeinGlowView::gPlainRelaxation = false;

VeinGlowConnection* VeinGlowView::searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to) {
  const int32_t i = NodeGetThreadID(this);
  // A thread numbered beyond the slot count has no slot of its own: it routes nothing rather
  // than write into another thread's slot or past the node's block.
  if (i < 0 || i >= gProcessorCount) return nullptr;
  VeinGlowConnection* firstHop = _searchConnectionFrom(from, to, i);
  if (gSearchObserver != nullptr) [[unlikely]] gSearchObserver(*this, from, to, i, firstHop);
  return firstHop;
}

VeinGlowConnection* VeinGlowView::_searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to, int32_t i) {
  const size_t slotOffset = VeinGlowNode::slotOffset(i);
  for (const std::shared_ptr<VeinGlowNode>& node : mNodes) node->slotAtOffset(slotOffset).cost = kVeinGlowNoCost;
  from->slotAtOffset(slotOffset).cost = 0;

  // The mirror starts equal to the slot of every node the search can reach: infinity for the
  // live nodes just reset, the left-overs of earlier searches for the condemned ones, 0 for the
  // source. A free number holds 0, so that no row's cost there is taken as a way in.
  VeinGlowNode* const* byIndex = mNodeIndex.data();
  const uint32_t indexSize = mNodeIndex.size();
  std::vector<uint32_t>& slotCosts = tSlotCosts;
  if (slotCosts.size() < indexSize) slotCosts.resize(indexSize);
  const auto mirror = [&](const VeinGlowNode* node) {
    const uint32_t k = node->routingIndex();
    if (k < indexSize && byIndex[k] == node) slotCosts[k] = node->slot(i).cost;
  };
  if (mNodes.size() + mDestroyNodes.size() == mNodeIndex.numbered()) {
    // The lists hold every numbered node.
    std::fill(slotCosts.begin(), slotCosts.begin() + indexSize, kVeinGlowNoCost);
    for (const uint32_t k : mNodeIndex.freeNumbers()) slotCosts[k] = 0;
    for (const std::shared_ptr<VeinGlowNode>& node : mDestroyNodes) mirror(node.get());
  } else {
    // A map edited by hand, as tests do: a number may name a node that is gone, so only the
    // nodes the map names are read; any other number is as good as free.
    std::fill(slotCosts.begin(), slotCosts.begin() + indexSize, 0);
    for (const auto& [node, links] : mNodeConnectionDict) {
      mirror(node.get());
      for (const VeinGlowConnectionRef& link : links) mirror(link->otherNodeFor(node.get()));
    }
  }
  mirror(from);

  VeinGlowOrderedQueue& queue = tQueue;
  VisitedNodeSet& visited = tVisited;
  queue.removeAllObjects();
  visited.removeAllObjects();
  queue.addObject(from, 0);
#if defined(__x86_64__)
  const bool wide = kHasAvx2 && !gPlainRelaxation;
#else
  const bool wide = false;
#endif
  uint32_t destinationEntry = from == to ? 0 : kVeinGlowNoCost;
  const SearchState state{byIndex, slotCosts.data(), slotOffset, queue, wide, to, destinationEntry};
  const uint32_t numbered = mNodeIndex.numbered();

  const bool large = indexSize >= kPrefetchFromLinks;

  while (queue.count() != 0) {
    VeinGlowNode* n = queue.pop();
    // The entry now at the top is most often the next one out: its node's fields are fetched
    // while this node is relaxed, since the rows streamed through the caches have pushed them out.
    if (queue.count() != 0) __builtin_prefetch(queue.entryAt(0).object);
    const uint32_t own = n->routingIndex();
    const bool ownNumber = own < indexSize && byIndex[own] == n;
    // stale entry: settled through an earlier one
    if (!(ownNumber ? visited.addNumber(own) : visited.addNode(n))) continue;
    if (n == to) break;
    const uint32_t c = n->slotAtOffset(slotOffset).cost;
    VeinGlowNode::RoutingAdjacency& adjacency = n->routingAdjacency();
    if (adjacency.links == nullptr) continue;  // no entry in the map
    if (large && VGEndRequested()) {
      // A search of a network this large takes long enough to hold up the end of the process,
      // and then its route is never used: the worker leaves the package where it stands.
      queue.removeAllObjects();
      visited.removeAllObjects();
      return nullptr;
    }
    const bool rowFits = ownNumber && adjacency.costRow.size() >= indexSize;
    // A row is published only while its array joins the node to every other numbered node once,
    // and the graph's changes keep it so: the array itself, out in the map, need not be loaded.
    // Only a map edited by hand can change an array behind the row's back.
    if (rowFits && n->costCopiesValid() && (!mMapEditedByHand || adjacency.links->size() + 1 == numbered)) {
      RelaxRow(adjacency.costRow.data(), indexSize, n, c, state);
      continue;
    }
    const size_t linkCount = adjacency.links->size();
    if (!rowFits || linkCount + 1 != numbered) {
      // Only a map edited by hand, as tests do, has an array that does not join its node to every
      // other numbered node once: follow the connections themselves.
      const VeinGlowConnectionRef* links = adjacency.links->data();
      for (size_t j = 0; j < linkCount; ++j) {
        RelaxUnnumbered(links[j]->otherNodeFor(n), EdgeCost(links[j].get()), n, c, state, indexSize);
      }
      continue;
    }
    if (large) {
      RelaxStale<true>(adjacency, linkCount, indexSize, n, c, state);
    } else {
      RelaxStale<false>(adjacency, linkCount, indexSize, n, c, state);
    }
  }
  // The queue and the set keep no reference worth keeping past the search.
  queue.removeAllObjects();
  visited.removeAllObjects();

  VeinGlowNode* firstHop = nullptr;
  if (from != to) {
    for (VeinGlowNode* t = to;;) {
      if (t == nullptr) throw VeinGlowInternalInconsistency(std::string(kSearchName) + ": prev == NULL!");
      VeinGlowNode* p = t->slot(i).prev;
      if (p == from) {
        firstHop = t;
        break;
      }
      t = p;
    }
  }

  auto source = mNodeConnectionDict.find(from);
  if (source != mNodeConnectionDict.end()) {
    const VeinGlowConnectionList& links = source->second;
    const size_t count = links.size();
    for (size_t j = 0; j < count; ++j) {
      // In a large network the connections lie beyond the caches: fetch ahead, as the relaxation does.
      if (count >= kPrefetchFromLinks && j + kPrefetchConnectionsAhead < count) {
        __builtin_prefetch(links[j + kPrefetchConnectionsAhead].get());
      }
      if (links[j]->containsNode(firstHop)) return links[j].get();
    }
  }
  VGLog("%s: execution should never reach here, destination %s  nodes %s", kSearchName, to->description().c_str(),
        DescribeNodes(mNodes).c_str());
  return nullptr;
}

std::string VeinGlowView::printNodes() {
  const int32_t i = NodeGetThreadID(this);
  if (i < 0 || i >= gProcessorCount) return std::string();

  // A prev may be left over from a search in which it pointed to a node that has since left the
  // graph and may be freed, its block perhaps reused by a newer node: only the node that the
  // slot names by address and id together is described, and only while it is in the graph.
  std::unordered_map<const VeinGlowNode*, uint32_t> inGraph;
  for (const auto& node : mNodes) inGraph.emplace(node.get(), node->id());
  for (const auto& node : mDestroyNodes) inGraph.emplace(node.get(), node->id());
  const auto stillThere = [&](const VeinGlowNodePerThread& slot) {
    const auto found = inGraph.find(slot.prev);
    return found != inGraph.end() && found->second == slot.prevID;
  };

  std::string text;
  for (const std::shared_ptr<VeinGlowNode>& node : mNodes) {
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
