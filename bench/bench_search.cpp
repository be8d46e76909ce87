// The route search against the textbook: searchConnectionFrom over a fixed set of pairs, and
// Boost's Dijkstra with an early stop at the destination over the same complete graph with the
// same edge costs, in the same thread, taking turns.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cstdio>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "module/VeinGlowView.h"

namespace bench {
namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, uint32_t>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// Ends Boost's search once the destination is settled.
struct DestinationSettled {};
struct StopAtDestination : boost::default_dijkstra_visitor {
  explicit StopAtDestination(Vertex destination) : mDestination(destination) {}
  void examine_vertex(Vertex v, const Graph&) const {
    if (v == mDestination) throw DestinationSettled{};
  }
  Vertex mDestination;
};

struct Pair {
  int from;
  int to;
};

// The network's graph for Boost: vertex k is node k of the view, every connection one edge with
// its cost as the route search reads it (computed here, so both sides find warm caches).
Graph BoostGraphOf(VeinGlowView& view) {
  const VeinGlowNodeList& nodes = view.nodes();
  std::unordered_map<const VeinGlowNode*, int> index;
  for (size_t k = 0; k < nodes.size(); ++k) index[nodes[k].get()] = static_cast<int>(k);
  Graph graph(nodes.size());
  for (const auto& node : nodes) {
    for (const auto& connection : view.nodeConnectionDict().at(node)) {
      if (connection->node1() != node.get()) continue;
      boost::add_edge(index.at(connection->node1()), index.at(connection->node2()), connection->cost(), graph);
    }
  }
  return graph;
}

double RatioAt(int numNodes, int warmTicks, int pairCount, int rounds) {
  StartedView view = MakeNetwork(numNodes, false, false, 1, 7);
  RunTicks(*view, warmTicks);  // traffic shapes the weights, so the routes are not all direct
  const VeinGlowNodeList& nodes = view->nodes();
  Graph graph = BoostGraphOf(*view);

  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(nodes.size()) - 1);
  std::vector<Pair> pairs;
  while (static_cast<int>(pairs.size()) < pairCount) {
    Pair p{pick(rng), pick(rng)};
    if (p.from != p.to) pairs.push_back(p);
  }

  double ratio = 0.0;
  // A fresh thread gets a routing slot of its own (the view's one worker holds slot 0).
  std::thread([&] {
    std::vector<uint32_t> distance(nodes.size());
    std::vector<Vertex> predecessor(nodes.size());
    uintptr_t sink = 0;
    auto ours = [&] {
      for (const Pair& p : pairs) {
        sink += reinterpret_cast<uintptr_t>(view->searchConnectionFrom(nodes[p.from].get(), nodes[p.to].get()));
      }
    };
    auto boost = [&] {
      for (const Pair& p : pairs) {
        try {
          boost::dijkstra_shortest_paths(
              graph, static_cast<Vertex>(p.from),
              boost::predecessor_map(predecessor.data()).distance_map(distance.data()).visitor(
                  StopAtDestination(static_cast<Vertex>(p.to))));
        } catch (const DestinationSettled&) {
        }
        sink += predecessor[p.to];
      }
    };
    ours();
    boost();
    const std::vector<double> medians = InterleavedMedians(rounds, {ours, boost});
    benchmark::DoNotOptimize(sink);
    ratio = medians[0] / medians[1];
  }).join();
  return ratio;
}

}  // namespace

void SearchVsBgl(benchmark::State& state) {
  for (auto _ : state) {
    // A round of the small networks takes milliseconds, where one slice of another program on
    // the same processor weighs heavily: they take more rounds, which cost them little.
    struct Size {
      int nodes, warmTicks, pairs, rounds;
    };
    for (const Size& size : {Size{100, 300, 200, 31}, Size{300, 100, 100, 21}, Size{1000, 30, 40, 9}}) {
      const double ratio = RatioAt(size.nodes, size.warmTicks, size.pairs, size.rounds);
      // Three decimals: the ratio lies close to its bound, and 0.80 should not read as short.
      PrintFigureAgainst("search_vs_bgl_" + std::to_string(size.nodes), ratio, ratio <= 0.8, "<= 0.8", "", 3);
    }
  }
}

}  // namespace bench
