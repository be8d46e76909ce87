// Boost's side of search_vs_boost, one translation unit shared by the bench and by its check,
// veinglow-boost-check (bench/check), so that both time the very same code: Boost's Dijkstra in
// the form its documentation gives for this case (no colour map, a compressed sparse row graph
// with the costs in its edges, property maps kept from search to search, stopped once the
// destination is settled) over the complete graph of a network's dense cost rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

class BoostSide {
 public:
  explicit BoostSide(size_t count);
  ~BoostSide();
  BoostSide(const BoostSide&) = delete;
  BoostSide& operator=(const BoostSide&) = delete;

  // Takes the costs of the network as they stand: `rows` holds count rows of count costs, the
  // cost from a to b at a * count + b.
  void writeCosts(const uint32_t* rows);
  // The cost of the least-cost route from `from` to `to`.
  uint32_t search(uint32_t from, uint32_t to);

 private:
  struct Graph;
  size_t mCount;
  std::unique_ptr<Graph> mGraph;
};

}  // namespace bench
