// The least-cost route search: Dijkstra's algorithm over the calling thread's routing slots,
// stopping as soon as the destination is settled. Only the first hop of the route is returned,
// because packages are routed afresh at every node. One RouteSearch is one thread's scratch, kept
// for all its searches so that none allocates: dense tables by node number of the costs, the
// ways in and the nodes reached and settled. The next node to settle is found in the same sweep
// that relaxes the settled node's row, as the node of least cost among those reached and not
// settled, of equal costs the one at the higher address: the order in which a priority queue of
// (cost, node) entries would give them out.
//
// A search settles the same nodes in the same order whatever its destination, and a node's
// table entries, once it is settled, no longer change: the searches from one source to several
// destinations are one search continued from one destination to the next, as long as it has
// settled no condemned node (the searches given before it would have left that node a way in
// that the next one does not take again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "routing/RoutingOptions.h"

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

  // Where the routes of searchConnectionsFrom go, one call per destination.
  class RouteSink {
   public:
    virtual void routeFound(size_t k, VeinGlowConnection* firstHop) = 0;

   protected:
    ~RouteSink() = default;
  };

  // The searches from `from` to each of `to` in turn, in the order in which the destinations
  // settle (of one destination, in their order in `to`): each result, and the slots when it is
  // given to `sink`, are those of the search to that destination alone made after the ones given
  // before it. A search goes on from one destination to the next until it has settled a condemned
  // node other than the source, and then starts afresh from the slots. Each index of `to` is
  // given once; when the process ends during a search, the ones left are given none.
  void searchConnectionsFrom(const VeinGlowNetwork& network, VeinGlowNode* from, std::span<VeinGlowNode* const> to,
                             RouteSink& sink);

  // printNodes: every live node's cost and prev in the calling thread's slot, one line each.
  static std::string printNodes(const VeinGlowNetwork& network);

 private:
  void search(const VeinGlowNetwork& network, VeinGlowNode* from, std::span<VeinGlowNode* const> to, int32_t slot,
              RouteSink& sink);

  RoutingOptions mOptions;
  bool mWide;  // sweeps eight numbers at a time
  // By node number. The slots themselves, one cache line each all over the heap, are written from
  // these when a destination is given.
  std::vector<uint32_t> mCosts;       // the slot's cost as the search has made it
  std::vector<uint32_t> mCandidates;  // the cost of a node reached and not settled, else infinity
  std::vector<uint32_t> mPrev;        // the number of the node of the way in, kNoPrev before one
  std::vector<uint8_t> mSettled;
  std::vector<uint32_t> mStepLeast;  // what the sweeps keep of the candidates, eight per 32 numbers
  std::vector<uint8_t> mWanted;      // by number: a destination of the search
  std::vector<uint8_t> mGiven;       // by index of the destinations: given to the sink
};
