// The route search against two exact references over the same network and the same costs, in
// the same thread: Boost's Dijkstra in the form its documentation gives for this case (no colour
// map, a compressed sparse row graph with the costs in its edges, property maps kept from search
// to search, stopped once the destination is settled) and a plain scan over a dense row of costs
// per node. The searches are the ones a routing pass meets: the packages of the next pass, timed
// first right after a real tick (its decay has just cleared the cost caches), then again with
// every cost cached. Every search is checked: the same route cost on all three sides, and the
// scan, which breaks ties as the search does, gives the same first hop.
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>
#include <boost/range/iterator_range.hpp>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "module/VeinGlowView.h"
#include "routing/RouteSearch.h"
#include "routing/RoutingSlots.h"

namespace bench {
namespace {

constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();

// Every connection's cost as the search takes it, one dense row per node (nodes numbered in the
// order of the view's live nodes).
class CostRows {
 public:
  explicit CostRows(size_t count) : mCount(count), mCosts(count * count, 0) {}
  size_t count() const { return mCount; }
  const uint32_t* row(size_t a) const { return mCosts.data() + a * mCount; }

  // Reads the view's costs (computing those not cached yet, as a search would).
  void readFrom(VeinGlowView& view, const std::unordered_map<const VeinGlowNode*, int>& index) {
    const VeinGlowNodeList& nodes = view.nodes();
    for (size_t a = 0; a < nodes.size(); ++a) {
      uint32_t* costs = mCosts.data() + a * mCount;
      for (const auto& connection : view.nodeConnectionDict().at(nodes[a])) {
        costs[index.at(connection->otherNodeFor(nodes[a].get()))] = connection->cost();
      }
    }
  }

 private:
  size_t mCount;
  std::vector<uint32_t> mCosts;
};

// The plain exact search: settle the unsettled node of least cost (ties to the higher node
// address, as the search's queue orders them), relax its whole row, stop at the destination.
class ScanSearch {
 public:
  explicit ScanSearch(const CostRows& rows, const VeinGlowNodeList& nodes)
      : mRows(rows), mAddress(nodes.size()), mCost(nodes.size()), mPrev(nodes.size()), mSettled(nodes.size()) {
    for (size_t k = 0; k < nodes.size(); ++k) mAddress[k] = reinterpret_cast<uintptr_t>(nodes[k].get());
  }

  struct Result {
    uint32_t cost;
    int firstHop;
  };

  Result run(int from, int to) {
    const int n = static_cast<int>(mRows.count());
    std::fill(mCost.begin(), mCost.end(), kUnreached);
    std::fill(mSettled.begin(), mSettled.end(), 0);
    mCost[from] = 0;
    for (;;) {
      int best = -1;
      for (int k = 0; k < n; ++k) {
        if (mSettled[k] != 0 || mCost[k] == kUnreached) continue;
        if (best < 0 || mCost[k] < mCost[best] || (mCost[k] == mCost[best] && mAddress[k] > mAddress[best])) best = k;
      }
      if (best < 0) break;
      mSettled[best] = 1;
      if (best == to) break;
      const uint32_t c = mCost[best];
      const uint32_t* row = mRows.row(best);
      for (int m = 0; m < n; ++m) {
        if (mSettled[m] != 0) continue;
        const uint32_t t = c + row[m];
        // Strictly lower only: the first way found into a node stays.
        if (t < mCost[m]) {
          mCost[m] = t;
          mPrev[m] = best;
        }
      }
    }
    int hop = to;
    while (mPrev[hop] != from) hop = mPrev[hop];
    return Result{mCost[to], hop};
  }

 private:
  const CostRows& mRows;
  std::vector<uintptr_t> mAddress;
  std::vector<uint32_t> mCost;
  std::vector<int> mPrev;
  std::vector<uint8_t> mSettled;
};

// Boost's side: the complete graph once in compressed sparse row form, both directions of every
// connection, the costs in the edges; each round writes the costs of the network as it stands.
struct EdgeCost {
  uint32_t cost;
};
using BoostGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, EdgeCost,
                                                      boost::no_property, uint32_t, uint32_t>;
using Vertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

// Boost's documented way to stop a search early: the visitor throws once the destination is
// settled.
struct DestinationSettled {};
class StopAtDestination : public boost::default_dijkstra_visitor {
 public:
  explicit StopAtDestination(Vertex destination) : mDestination(destination) {}
  void examine_vertex(Vertex v, const BoostGraph&) const {
    if (v == mDestination) throw DestinationSettled{};
  }

 private:
  Vertex mDestination;
};

BoostGraph CompleteBoostGraph(size_t count) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(count * (count - 1));
  for (uint32_t a = 0; a < count; ++a) {
    for (uint32_t b = 0; b < count; ++b) {
      if (a != b) edges.emplace_back(a, b);
    }
  }
  std::vector<EdgeCost> costs(edges.size(), EdgeCost{1});
  return BoostGraph(boost::edges_are_sorted, edges.begin(), edges.end(), costs.begin(),
                    static_cast<uint32_t>(count));
}

void WriteCosts(BoostGraph& graph, const CostRows& rows) {
  for (uint32_t a = 0; a < rows.count(); ++a) {
    const uint32_t* row = rows.row(a);
    for (auto edge : boost::make_iterator_range(boost::out_edges(a, graph))) {
      graph[edge].cost = row[boost::target(edge, graph)];
    }
  }
}

struct SearchSize {
  int nodes;
  size_t searchesPerTick;  // the first this many searches of each pass are timed
  int ticks;               // rounds: one real tick each
};

struct Outcome {
  uint32_t cost = 0;
  const void* hop = nullptr;
};

[[noreturn]] void FailCheck(int numNodes, const Trip& trip, const std::string& what) {
  std::printf("search_vs_boost_%d: FAILED: route %d -> %d: %s\n", numNodes, trip.from, trip.to, what.c_str());
  std::fflush(stdout);
  std::_Exit(1);  // workers are still running; no orderly end is needed to fail loudly
}

// The view has no turnover (every node is live, so the references see the graph the search sees)
// and a free slot for the timing thread.
void CompareAt(VeinGlowView& view, const Warming& warming, const SearchSize& size) {
  const VeinGlowNodeList& nodes = view.nodes();
  std::unordered_map<const VeinGlowNode*, int> index;
  for (size_t k = 0; k < nodes.size(); ++k) index[nodes[k].get()] = static_cast<int>(k);

  CostRows rows(nodes.size());
  ScanSearch scan(rows, nodes);
  BoostGraph graph = CompleteBoostGraph(nodes.size());
  std::vector<uint32_t> distance(nodes.size());
  std::vector<Vertex> predecessor(nodes.size());
  auto weights = boost::get(&EdgeCost::cost, graph);

  std::vector<double> coldVsBoost, warmVsBoost, coldVsScan, warmVsScan, oursCold, oursWarm, boostTime, scanTime;
  size_t searches = 0, passTotal = 0;
  std::thread([&] {
    const int32_t slot = NodeGetThreadID(&view.network());
    // One scratch for every search of this thread, as a routing worker keeps.
    RouteSearch search;
    for (int tick = 0; tick < size.ticks; ++tick) {
      RunTicks(view, 1);
      std::vector<Trip> trips = NextPassTrips(view);
      passTotal += trips.size();
      if (trips.size() > size.searchesPerTick) trips.resize(size.searchesPerTick);
      if (trips.empty()) continue;
      searches += trips.size();
      std::vector<Outcome> cold(trips.size()), warm(trips.size());
      std::vector<uint32_t> boostCost(trips.size());
      std::vector<ScanSearch::Result> scanned(trips.size());
      auto ours = [&](std::vector<Outcome>& out) {
        return [&] {
          for (size_t j = 0; j < trips.size(); ++j) {
            VeinGlowNode* to = nodes[trips[j].to].get();
            out[j].hop = search.searchConnectionFrom(view.network(), nodes[trips[j].from].get(), to);
            out[j].cost = to->slot(slot).cost;
          }
        };
      };
      auto boost = [&] {
        for (size_t j = 0; j < trips.size(); ++j) {
          const Vertex to = static_cast<Vertex>(trips[j].to);
          try {
            boost::dijkstra_shortest_paths_no_color_map(
                graph, static_cast<Vertex>(trips[j].from),
                boost::predecessor_map(predecessor.data())
                    .distance_map(distance.data())
                    .weight_map(weights)
                    .visitor(StopAtDestination(to)));
          } catch (const DestinationSettled&) {
          }
          boostCost[j] = distance[to];
        }
      };
      auto reference = [&] {
        for (size_t j = 0; j < trips.size(); ++j) scanned[j] = scan.run(trips[j].from, trips[j].to);
      };

      // First, in the state the tick left: as the pass would meet it.
      const double cold_s = TimeSeconds(ours(cold));
      // The references get the costs as they stand (this computes the rest of them).
      rows.readFrom(view, index);
      WriteCosts(graph, rows);
      const std::vector<double> t = TimeInTurn(tick, {ours(warm), boost, reference});

      for (size_t j = 0; j < trips.size(); ++j) {
        const Trip& trip = trips[j];
        if (cold[j].cost != scanned[j].cost || warm[j].cost != scanned[j].cost || boostCost[j] != scanned[j].cost) {
          FailCheck(size.nodes, trip,
                    "route costs differ: search " + std::to_string(cold[j].cost) + " (warm " +
                        std::to_string(warm[j].cost) + "), Boost " + std::to_string(boostCost[j]) + ", scan " +
                        std::to_string(scanned[j].cost));
        }
        const auto* hop = static_cast<const VeinGlowConnection*>(cold[j].hop);
        if (hop == nullptr || cold[j].hop != warm[j].hop || !hop->containsNode(nodes[trip.from].get()) ||
            !hop->containsNode(nodes[scanned[j].firstHop].get())) {
          FailCheck(size.nodes, trip, "the search's first hop is not the scan's (node " +
                                          std::to_string(scanned[j].firstHop) + ")");
        }
      }
      const double n = static_cast<double>(trips.size());
      oursCold.push_back(cold_s / n);
      oursWarm.push_back(t[0] / n);
      boostTime.push_back(t[1] / n);
      scanTime.push_back(t[2] / n);
      coldVsBoost.push_back(cold_s / t[1]);
      warmVsBoost.push_back(t[0] / t[1]);
      coldVsScan.push_back(cold_s / t[2]);
      warmVsScan.push_back(t[0] / t[2]);
    }
  }).join();

  const std::string n = std::to_string(size.nodes);
  const int timedTicks = static_cast<int>(oursCold.size());
  char what[600];
  std::snprintf(what, sizeof what,
                "(median over %d real ticks of the first %zu searches of the next pass, in its order, on one thread, "
                "timed right after the tick: %.1f searches a tick of %.1f in the pass; %.3f ms a search, Boost %.3f; "
                "network of %d nodes without turnover, %s)",
                timedTicks, size.searchesPerTick, static_cast<double>(searches) / timedTicks,
                static_cast<double>(passTotal) / size.ticks, Median(oursCold) * 1e3, Median(boostTime) * 1e3,
                size.nodes, Describe(warming).c_str());
  const double cold = Median(coldVsBoost);
  // Three decimals: the ratio lies close to its bound, and 0.80 should not read as short.
  PrintFigureAgainst("search_vs_boost_" + n, cold, cold <= 0.8, "<= 0.8", what, 3);
  std::snprintf(what, sizeof what, "(the same searches once more, every cost cached: %.3f ms a search)",
                Median(oursWarm) * 1e3);
  PrintFigure("search_vs_boost_warm_" + n, Median(warmVsBoost), "", what, 3);
  std::snprintf(what, sizeof what, "(from the tick's state, as search_vs_boost_%d; the scan %.3f ms a search)",
                size.nodes, Median(scanTime) * 1e3);
  PrintFigure("search_vs_scan_" + n, Median(coldVsScan), "", what, 3);
  PrintFigure("search_vs_scan_warm_" + n, Median(warmVsScan), "", "(every cost cached)", 3);
}

}  // namespace

void SearchVsBoost(benchmark::State& state) {
  for (auto _ : state) {
    // A small pass takes well under a millisecond, where one slice of another program on the same
    // processor weighs heavily: small networks take many more ticks, which cost them little.
    struct Own {
      SearchSize size;
      WarmingBounds warming;
    };
    for (const Own& own : {Own{{100, 1000, 201}, {500, 60.0}}, Own{{300, 1000, 61}, {500, 90.0}},
                           Own{{1000, 400, 9}, {1000, 180.0}}}) {
      // One worker fewer than slots: the timing thread numbers itself into the last slot.
      StartedView view = MakeNetwork(own.size.nodes, false, false, SlotCount() - 1, 7);
      const Warming warming = WarmUntilSettled(*view, own.warming);
      CompareAt(*view, warming, own.size);
    }
    // A search there takes tens of milliseconds: the first searches of each pass only.
    SharedNetwork& large = LargeNetwork();
    CompareAt(*large.view, large.warming, SearchSize{kLargeNodes, 32, 5});
  }
}

}  // namespace bench
