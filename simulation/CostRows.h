// The routing adjacency of one network's nodes, and the rule that keeps it: every node has a
// number, and a row of the costs of its connections by the other end's number, so that a search
// that settles the node streams through the row, four bytes a number, instead of loading each
// connection. A row is valid or stale; a valid row holds every connection's cost, and the
// operations that change the network keep it so by telling this table what they changed. A
// stale row is filled by the first search of a pass that settles its node (claimRow, publishRow).
// What a free number holds is never read as a cost.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/NodeIndexTable.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"

class CostRows {
 public:
  using RowCost = uint32_t;
  CostRows() = default;
  CostRows(const CostRows&) = delete;
  CostRows& operator=(const CostRows&) = delete;

  // The memory a node needs to join, taken before the network changes: the new row (as long as
  // the node's array can grow, `linkCapacity`), and room in the numbers and in every other row
  // for one more number. Throws std::bad_alloc, and the rows stay as they were (only their spare
  // room may have grown).
  struct Room {
    std::vector<uint32_t> row;
  };
  Room roomToJoin(size_t linkCapacity);
  // The node joins with its array, which joins it once to every other node that has a number:
  // the node gets a number and the row of its room, and every other row a place for that number.
  // With `computeCosts` each connection's cost is computed now (no search may run) and written at
  // both ends, and the rows that were valid stay so; without, the new row and those of the other
  // ends are stale, their costs left to the first pass. Allocates nothing.
  void nodeJoined(VeinGlowNode& node, std::vector<VeinGlowConnectionRef>& links, bool computeCosts, Room room);
  // The connection's weight or flag changed, and with it its cost: each end whose row is valid
  // takes the new cost in place. Under a curve out of range the cost is left to the searches,
  // which report it, and both rows are stale.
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

  // For the route search: the row of a stale node, to be filled by the caller alone, or none
  // when another search fills it or it has been published meanwhile.
  static uint32_t* claimRow(VeinGlowNode& node);
  // The claimed row holds every cost: later searches read it.
  static void publishRow(VeinGlowNode& node);

 private:
  static void forget(VeinGlowNode& node);
  static void publish(VeinGlowNode& node);
  // Gives the row of the node `size` places, the new ones 0, and points the node at it.
  void growRow(VeinGlowNode& node, uint32_t size);

  NodeIndexTable mNumbers;
  std::vector<std::vector<uint32_t>> mRows;  // by number
};
