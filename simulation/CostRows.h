// The routing adjacency of one network's nodes, and the rule that keeps it: every node has a
// number, and a row of the costs of its connections by the other end's number, so that a search
// that settles the node streams through the row instead of loading each connection. A row is
// valid or stale; a valid row holds every connection's cost, and the operations that change the
// network keep it so by telling this table what they changed. A stale row is filled by the first
// search of a pass that settles its node (claimRow, publishRow). What a free number holds is
// never read as a cost.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/NodeIndexTable.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"

// One node's row. Costs take two bytes: a settled network's costs are a few hundred, and a search
// that settles a thousand nodes of a large network reads a row for each, so the row's size is
// the search's memory traffic. A cost above kLargestShortCost (the will-remove surcharge, the
// steep curves) stands in the row as kEscapedCost and whole among the escapes, sorted by number.
// Short costs stay below 0x8000, so that read as signed they are themselves and the escape is -1.
struct CostRow {
  using Cost = uint16_t;
  static constexpr Cost kEscapedCost = 0xFFFF;
  static constexpr uint32_t kLargestShortCost = 0x7FFF;
  struct Escape {
    uint32_t number;
    uint32_t cost;
  };

  std::vector<Cost> costs;  // by number
  std::vector<Escape> escapes;

  // The whole cost at the number.
  uint32_t costAt(uint32_t number) const;
};

class CostRows {
 public:
  using RowCost = CostRow::Cost;

  CostRows() = default;
  CostRows(const CostRows&) = delete;
  CostRows& operator=(const CostRows&) = delete;

  // The memory a node needs to join, taken before the network changes: the new row (as long as
  // the node's array can grow, `linkCapacity`), and room in the numbers and in every other row
  // for one more number. Throws std::bad_alloc, and the rows stay as they were (only their spare
  // room may have grown).
  struct Room {
    std::vector<RowCost> row;
  };
  Room roomToJoin(size_t linkCapacity);
  // The node joins with its array, which joins it once to every other node that has a number:
  // the node gets a number and the row of its room, and every other row a place for that number.
  // With `computeCosts` each connection's cost is computed now (no search may run) and written at
  // both ends, and the rows that were valid stay so (a row that would need a new escape is left
  // stale instead, for the first search to fill); without, the new row and those of the other
  // ends are stale, their costs left to the first pass. Allocates nothing.
  void nodeJoined(VeinGlowNode& node, std::vector<VeinGlowConnectionRef>& links, bool computeCosts, Room room);
  // The connection's weight or flag changed, and with it its cost: each end whose row is valid
  // takes the new cost in place. Under a curve out of range the cost is left to the searches,
  // which report it, and both rows are stale. May allocate an escape (std::bad_alloc).
  void costChanged(VeinGlowConnection& connection);
  // The node leaves the network: its number is free and it keeps no pointer into the network.
  // The other rows keep their place at its number.
  void nodeLeaves(VeinGlowNode& node);
  // Every cost is to be computed afresh (the curves changed): every row is stale.
  void forgetEveryCost();
  // Every node leaves at once; the nodes must still be alive.
  void clear();

  // The numbers, for the route search.
  const NodeIndexTable& numbers() const { return mNumbers; }

  // For the route search: the row of a stale node, emptied of its escapes, to be filled by the
  // caller alone through fillCost, or none when another search fills it or it has been published
  // meanwhile.
  static CostRow* claimRow(VeinGlowNode& node);
  // Writes a cost into a claimed row, each number once. May allocate an escape (std::bad_alloc:
  // the row then stays claimed, and the process ends for want of memory).
  static void fillCost(CostRow& row, uint32_t number, uint32_t cost);
  // The claimed row holds every cost: later searches read it.
  static void publishRow(VeinGlowNode& node);

 private:
  static void forget(VeinGlowNode& node);
  static void publish(VeinGlowNode& node);
  // Gives the row of the node `size` places, the new ones 0.
  void growRow(VeinGlowNode& node, uint32_t size);
  // Writes the cost at the number of the node's valid row; at a join, where nothing may be
  // allocated, a cost that needs a new escape makes the row stale instead.
  static void storeCost(VeinGlowNode& node, uint32_t number, uint32_t cost, bool mayAllocate);

  NodeIndexTable mNumbers;
  std::vector<CostRow> mRows;  // by number
};
