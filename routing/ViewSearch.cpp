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
  bool wide;            // relaxations from copies eight at a time
};

// Takes the way into m at the lower cost t from the settled node n: its slot and the queue.
inline void TakeWay(VeinGlowNode* m, uint32_t t, VeinGlowNode* n, const SearchState& s) {
  VeinGlowNodePerThread& slot = m->slotAtOffset(s.slotOffset);
  slot.cost = t;
  slot.prevID = n->id();
  slot.prev = n;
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

// How a settled node's connections are relaxed, all in array order.
enum class Relaxation {
  kCopies,  // from the cost copies: no connection is loaded
  kFill,    // from the connections, copying each cost for the searches after this one
  kRead,    // from the connections only, while another search fills the copies
};

// Relaxes every connection of the settled node n. In a large network the connections lie all
// over the heap and beyond the caches: when they are loaded, fetching them a few steps ahead of
// their turn makes the misses overlap instead of coming one by one. A small network stays in
// the caches, where the fetching would only cost time.
template <Relaxation kHow, bool kPrefetch>
inline void RelaxAll(const VeinGlowConnectionRef* links, VeinGlowNode::RoutingEntry* entries,
                     size_t linkCount, VeinGlowNode* n, uint32_t c, const SearchState& s) {
  for (size_t j = 0; j < linkCount; ++j) {
    const uint32_t o = entries[j].other;
    if constexpr (kHow == Relaxation::kCopies) {
      Relax(o, entries[j].cost, n, c, s);
    } else {
      if constexpr (kPrefetch) {
        // The cost cache is all a relaxation reads of the connection.
        if (j + kPrefetchConnectionsAhead < linkCount) {
          __builtin_prefetch(links[j + kPrefetchConnectionsAhead]->cachedCostAddress());
        }
      }
      const uint32_t w = EdgeCost(links[j].get());
      if constexpr (kHow == Relaxation::kFill) entries[j].cost = w;
      Relax(o, w, n, c, s);
    }
  }
}

#if defined(__x86_64__)
// The relaxations from valid copies eight at a time: the copies' costs added to c, the mirrored
// slot costs gathered by node number, one unsigned compare. Only the rare improvements go one by
// one, in array order. Chosen at run time, so the program still runs where AVX2 is missing.
__attribute__((target("avx2"))) void RelaxCopiesAvx2(const VeinGlowNode::RoutingEntry* entries, size_t count,
                                                     VeinGlowNode* n, uint32_t c, const SearchState& s) {
  static_assert(sizeof(VeinGlowNode::RoutingEntry) == 8, "an entry is its other end's number and a cost");
  const __m256i settled = _mm256_set1_epi32(static_cast<int>(c));
  const int* slotCosts = reinterpret_cast<const int*>(s.slotCosts);
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(entries + j));       // o0 w0 .. o3 w3
    const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(entries + j + 4));  // o4 w4 .. o7 w7
    // Even words are the numbers, odd ones the costs; the permute puts them back in order.
    const __m256i others = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i costs = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i t = _mm256_add_epi32(settled, costs);  // wraps as the 32-bit sum does
    const __m256i best = _mm256_i32gather_epi32(slotCosts, others, 4);
    // t >= best, unsigned, where the larger of the two is t.
    const __m256i noBetter = _mm256_cmpeq_epi32(_mm256_max_epu32(t, best), t);
    unsigned better = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(noBetter))) & 0xFFu;
    while (better != 0) {
      const VeinGlowNode::RoutingEntry& e = entries[j + static_cast<size_t>(__builtin_ctz(better))];
      better &= better - 1;
      Relax(e.other, e.cost, n, c, s);
    }
  }
  for (; j < count; ++j) Relax(entries[j].other, entries[j].cost, n, c, s);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// From valid copies, with the widest relaxation the processor has.
inline void RelaxCopies(const VeinGlowConnectionRef* links, VeinGlowNode::RoutingEntry* entries,
                        size_t linkCount, VeinGlowNode* n, uint32_t c, const SearchState& s) {
#if defined(__x86_64__)
  if (s.wide) return RelaxCopiesAvx2(entries, linkCount, n, c, s);
#endif
  RelaxAll<Relaxation::kCopies, false>(links, entries, linkCount, n, c, s);
}

template <bool kPrefetch>
inline void RelaxSettled(VeinGlowNode::RoutingAdjacency& adjacency, size_t linkCount, VeinGlowNode* n, uint32_t c,
                         const SearchState& s) {
  const VeinGlowConnectionRef* links = adjacency.links->data();
  VeinGlowNode::RoutingEntry* entries = adjacency.entries.data();
  if (n->costCopiesValid()) {
    RelaxCopies(links, entries, linkCount, n, c, s);
  } else if (n->claimCostCopies()) {
    RelaxAll<Relaxation::kFill, kPrefetch>(links, entries, linkCount, n, c, s);
    n->publishCostCopies();
  } else {
    RelaxAll<Relaxation::kRead, kPrefetch>(links, entries, linkCount, n, c, s);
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
  // source.
  VeinGlowNode* const* byIndex = mNodeIndex.data();
  const uint32_t indexSize = mNodeIndex.size();
  std::vector<uint32_t>& slotCosts = tSlotCosts;
  if (slotCosts.size() < indexSize) slotCosts.resize(indexSize);
  const auto mirror = [&](const VeinGlowNode* node) {
    const uint32_t k = node->routingIndex();
    if (k < indexSize && byIndex[k] == node) slotCosts[k] = node->slot(i).cost;
  };
  if (mNodes.size() + mDestroyNodes.size() == mNodeIndex.numbered()) {
    // The lists hold every numbered node; a free number is named by no array.
    std::fill(slotCosts.begin(), slotCosts.begin() + indexSize, kVeinGlowNoCost);
    for (const std::shared_ptr<VeinGlowNode>& node : mDestroyNodes) mirror(node.get());
  } else {
    // A map edited by hand, as tests do: a number may name a node that is gone, so only the
    // nodes the map names are read.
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
  const SearchState state{byIndex, slotCosts.data(), slotOffset, queue, wide};

  while (queue.count() != 0) {
    VeinGlowNode* n = queue.pop();
    if (!visited.addNode(n)) continue;  // stale entry: settled through an earlier one
    if (n == to) break;
    const uint32_t c = n->slotAtOffset(slotOffset).cost;
    VeinGlowNode::RoutingAdjacency& adjacency = n->routingAdjacency();
    if (adjacency.links == nullptr) continue;  // no entry in the map
    const size_t linkCount = adjacency.links->size();
    if (adjacency.entries.size() != linkCount) {
      // Only a map edited by hand, as tests do, is out of step: follow the connections themselves.
      const VeinGlowConnectionRef* links = adjacency.links->data();
      for (size_t j = 0; j < linkCount; ++j) {
        RelaxUnnumbered(links[j]->otherNodeFor(n), EdgeCost(links[j].get()), n, c, state, indexSize);
      }
      continue;
    }
    if (linkCount >= kPrefetchFromLinks) {
      // A search of a network this large takes long enough to hold up the end of the process,
      // and then its route is never used: the worker leaves the package where it stands.
      if (VGEndRequested()) {
        queue.removeAllObjects();
        visited.removeAllObjects();
        return nullptr;
      }
      RelaxSettled<true>(adjacency, linkCount, n, c, state);
    } else {
      RelaxSettled<false>(adjacency, linkCount, n, c, state);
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
    // The source's adjacency names the other end of each connection in the array's order, so
    // the connection to the first hop is found without loading every connection before it.
    const VeinGlowConnectionList& links = source->second;
    const VeinGlowNode::RoutingAdjacency& adjacency = from->routingAdjacency();
    if (firstHop != nullptr && adjacency.links == &links && adjacency.entries.size() == links.size()) {
      const uint32_t hop = firstHop->routingIndex();
      for (size_t j = 0; j < links.size(); ++j) {
        if (adjacency.entries[j].other != hop) continue;
        if (links[j]->containsNode(firstHop)) return links[j].get();
        break;  // out of step: only a map edited by hand, which the plain scan below serves
      }
    }
    for (const VeinGlowConnectionRef& link : links) {
      if (link->containsNode(firstHop)) return link.get();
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
