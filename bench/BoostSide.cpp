/*
 * Builds a complete directed graph once, then alternates between overwriting its edge costs and
 * searching it. The edges themselves stay fixed, so writeCosts changes only the numbers stored in
 * them, and it has to run before the searches that depend on it, since every edge starts at cost
 * 1. Searches share one pair of distance and predecessor arrays, so an instance runs one search at
 * a time.
 */
#include "BoostSide.h"

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>
#include <boost/range/iterator_range.hpp>

#include <utility>

namespace bench {
namespace {

struct EdgeCost {
  uint32_t cost;
};
using CsrGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, EdgeCost,
                                                    boost::no_property, uint32_t, uint32_t>;
using Vertex = boost::graph_traits<CsrGraph>::vertex_descriptor;

// Boost's documented way to stop a search early: the visitor throws once the destination is
// settled.
struct DestinationSettled {};
class StopAtDestination : public boost::default_dijkstra_visitor {
 public:
  explicit StopAtDestination(Vertex destination) : mDestination(destination) {}
  void examine_vertex(Vertex v, const CsrGraph&) const {
    // A vertex is examined as it leaves the queue, and as costs are unsigned its distance is final
    // by then.
    if (v == mDestination) throw DestinationSettled{};
  }

 private:
  Vertex mDestination;
};

// The complete graph, both directions of every connection, the costs in the edges.
CsrGraph CompleteGraph(size_t count) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(count * (count - 1));
  // Going source by source gives the order that edges_are_sorted relies on. Three nodes yield 0-1,
  // 0-2, 1-0, 1-2, 2-0, 2-1: the 3 * 2 reserved.
  for (uint32_t a = 0; a < count; ++a) {
    for (uint32_t b = 0; b < count; ++b) {
      if (a != b) edges.emplace_back(a, b);
    }
  }
  std::vector<EdgeCost> costs(edges.size(), EdgeCost{1});
  return CsrGraph(boost::edges_are_sorted, edges.begin(), edges.end(), costs.begin(), static_cast<uint32_t>(count));
}

}  // namespace

struct BoostSide::Graph {
  explicit Graph(size_t count) : graph(CompleteGraph(count)), distance(count), predecessor(count) {}
  CsrGraph graph;
  std::vector<uint32_t> distance;
  std::vector<Vertex> predecessor;
};

BoostSide::BoostSide(size_t count) : mCount(count), mGraph(std::make_unique<Graph>(count)) {}
// Defined here because unique_ptr needs the complete Graph to delete it.
BoostSide::~BoostSide() = default;

void BoostSide::writeCosts(const uint32_t* rows) {
  CsrGraph& graph = mGraph->graph;
  for (uint32_t a = 0; a < mCount; ++a) {
    const uint32_t* row = rows + static_cast<size_t>(a) * mCount;
    for (auto edge : boost::make_iterator_range(boost::out_edges(a, graph))) {
      // No edge joins a node to itself, so the diagonal of rows is never read.
      graph[edge].cost = row[boost::target(edge, graph)];
    }
  }
}

uint32_t BoostSide::search(uint32_t from, uint32_t to) {
  Graph& g = *mGraph;
  try {
    // Boost resets both arrays at the start, so nothing carries over from the previous search.
    boost::dijkstra_shortest_paths_no_color_map(g.graph, static_cast<Vertex>(from),
                                                boost::predecessor_map(g.predecessor.data())
                                                    .distance_map(g.distance.data())
                                                    .weight_map(boost::get(&EdgeCost::cost, g.graph))
                                                    .visitor(StopAtDestination(to)));
  } catch (const DestinationSettled&) {
  }
  return g.distance[to];
}

}  // namespace bench
