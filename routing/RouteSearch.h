// The least-cost route search: Dijkstra's algorithm over the calling thread's routing slots, with
// the ordered queue as priority queue and a visited set to skip stale queue entries, stopping as
// soon as the destination is settled. Only the first hop of the route is returned, because
// packages are routed afresh at every node. One RouteSearch is one thread's scratch (its queue,
// visited set and dense row of slot costs), kept for all its searches so that none allocates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routing/RoutingOptions.h"
#include "routing/VeinGlowOrderedQueue.h"
#include "routing/VisitedNodeSet.h"

class VeinGlowNetwork;
class VeinGlowNode;
class VeinGlowConnection;

class RouteSearch {
 public:
  explicit RouteSearch(const RoutingOptions& options = {});
  RouteSearch(const RouteSearch&) = delete;
  RouteSearch& operator=(const RouteSearch&) = delete;

  // searchConnectionFrom:to: the connection from `from` on which the cheapest route to `to`
  // begins, over the calling thread's slots; none for a thread numbered beyond the slot count
  // (it has no slot of its own), for from == to, or when the process is ending.
  VeinGlowConnection* searchConnectionFrom(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to);

  // printNodes: every live node's cost and prev in the calling thread's slot, one line each.
  static std::string printNodes(const VeinGlowNetwork& network);

 private:
  struct Search;
  VeinGlowConnection* search(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to, int32_t slot);
  // The steps of a search, in order.
  void resetScratch(const VeinGlowNetwork& network, VeinGlowNode* from, int32_t slot);
  VeinGlowNode* settleNext(const VeinGlowNode* to);
  void relaxConnectionsOf(VeinGlowNode* n, const Search& s);
  static VeinGlowConnection* firstHop(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to,
                                      int32_t slot);

  RoutingOptions mOptions;
  bool mWide;  // relaxations from rows eight at a time
  VeinGlowOrderedQueue mQueue;
  VisitedNodeSet mVisited;
  // The costs of the thread's slots by node number, kept equal to the slots through the search:
  // a relaxation compares against this dense row, which fits the nearest cache, instead of
  // reaching every neighbour's slot on a line of its own. A slot is written only when the cost
  // improves, which is rare beside the comparisons.
  std::vector<uint32_t> mSlotCosts;
};
