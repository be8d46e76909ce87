/*
 * Walks the view's two node lists, its node-connection map, its cost rows and its busy table, and
 * returns at the first mismatch. The pass over the lists must come first: it fills ids and
 * isCondemned, from which the later passes take the number of nodes and the set of nodes that
 * belong to the graph. The pass over the arrays then tallies each connection it meets, and the
 * closing passes hold that tally against the expected two and against the busy table.
 */
#include "support/GraphInvariants.h"

#include <unordered_map>
#include <unordered_set>

#include "support/ViewAccess.h"

namespace {
using ::testing::AssertionFailure;
using ::testing::AssertionSuccess;
}  // namespace

::testing::AssertionResult GraphInvariantsHold(VeinGlowView& view) {
  const VeinGlowNodeList& live = VeinGlowViewTestAccess::nodes(view);
  const VeinGlowNodeList& condemned = VeinGlowViewTestAccess::destroyNodes(view);
  const VeinGlowNodeConnectionMap& dict = view.nodeConnectionDict();

  // Rule 1, and which node of the graph is condemned.
  std::unordered_map<const VeinGlowNode*, bool> isCondemned;
  // Shared by both lists, so a node standing in both and two nodes with the same id both fail on
  // the second insert.
  std::unordered_set<uint32_t> ids;
  for (const VeinGlowNodeList* list : {&live, &condemned}) {
    for (const auto& node : *list) {
      if (!ids.insert(node->id()).second) return AssertionFailure() << "rule 1: node " << node->id() << " listed twice";
      auto entry = dict.find(node);
      if (entry == dict.end()) return AssertionFailure() << "rule 1: node " << node->id() << " has no map entry";
      // The lookup goes by the map's own idea of equality, so the address of the key is compared
      // as well.
      if (entry->first.get() != node.get()) return AssertionFailure() << "rule 1: map key of " << node->id() << " is another object";
      // Live nodes get an entry too, with false: being present means belonging to the graph, and
      // the value tells which list.
      isCondemned[node.get()] = list == &condemned;
    }
  }
  // Every listed node has found its entry and the ids are distinct, so equal sizes prove that the
  // map holds no other node.
  if (dict.size() != ids.size()) return AssertionFailure() << "rule 1: map has " << dict.size() << " entries for " << ids.size() << " nodes";

  // Rule 5.
  for (size_t i = 1; i < live.size(); ++i) {
    if (!(live[i - 1]->id() < live[i]->id())) return AssertionFailure() << "rule 5: live nodes out of id order at " << i;
  }

  // Rules 2, 3, 4, 6 and 7, array by array.
  std::unordered_map<const VeinGlowConnection*, int> appearances;
  for (const auto& [node, connections] : dict) {
    // In a graph of 5 nodes each array must hold 4 connections. With self-joins, repeats and
    // outside nodes ruled out below, the right count means that every other node is met exactly
    // once.
    if (connections.size() + 1 != ids.size()) {
      return AssertionFailure() << "rule 2: node " << node->id() << " has " << connections.size() << " connections in a graph of " << ids.size();
    }
    std::unordered_set<uint32_t> others;
    // For node 5, the other ends 3, 2, 7, 9 pass, since older nodes may stand in any order. 2, 7,
    // 3 fails because an older node follows a younger one, and 2, 9, 7 because the younger ones do
    // not rise. lastYounger means nothing until seenYounger is set.
    bool seenYounger = false;
    uint32_t lastYounger = 0;
    for (const auto& c : connections) {
      if (!c->containsNode(node.get())) return AssertionFailure() << "rule 2: array of " << node->id() << " holds a connection not touching it";
      const VeinGlowNode* other = c->otherNodeFor(node.get());
      if (other == node.get()) return AssertionFailure() << "rule 2: a connection of " << node->id() << " joins it to itself";
      // Looked up by address before its id is read, so a pointer leading out of the graph is
      // reported without being followed here.
      auto otherState = isCondemned.find(other);
      if (otherState == isCondemned.end()) return AssertionFailure() << "rule 7: connection of " << node->id() << " leads out of the graph";
      if (!others.insert(other->id()).second) return AssertionFailure() << "rule 2: " << node->id() << " joined twice to " << other->id();
      if (!(c->node1()->id() < c->node2()->id())) return AssertionFailure() << "rule 3: ends " << c->node1()->id() << ", " << c->node2()->id();
      bool shouldRemove = isCondemned[c->node1()] || isCondemned[c->node2()];
      if (c->willRemove() != shouldRemove) {
        return AssertionFailure() << "rule 4: connection " << c->node1()->id() << "-" << c->node2()->id() << " will-remove is " << c->willRemove();
      }
      if (other->id() > node->id()) {
        if (seenYounger && !(lastYounger < other->id())) return AssertionFailure() << "rule 6: younger connections of " << node->id() << " out of order";
        seenYounger = true;
        lastYounger = other->id();
      } else if (seenYounger) {
        return AssertionFailure() << "rule 6: node " << node->id() << " lists an older node after a younger one";
      }
      // Counted by object, not by pair of ids: two nodes that each hold their own connection to
      // the other give two tallies of 1, which fail below.
      ++appearances[c.get()];
    }
    // Rule 8.
    const NodeIndexTable& index = view.network().costRows().numbers();
    // Compares addresses: an equal copy of the array would not do, as it would not follow later
    // changes to the map's array.
    if (node->routingLinks() != &connections) return AssertionFailure() << "rule 8: routing links of " << node->id() << " are not its array";
    if (index.nodeAt(node->routingIndex()) != node.get()) {
      return AssertionFailure() << "rule 8: node " << node->id() << " is not at its number " << node->routingIndex();
    }
    // The array joins the node to every other numbered node once, so its row is complete.
    if (connections.size() + 1 != index.numbered()) {
      return AssertionFailure() << "rule 8: node " << node->id() << " has " << connections.size() << " connections for " << index.numbered() << " numbered nodes";
    }
    const CostRow* row = node->costRow();
    if (row == nullptr) return AssertionFailure() << "rule 8: node " << node->id() << " has no cost row";
    if (row->costAt(node->routingIndex()) != 0) {
      return AssertionFailure() << "rule 8: cost row of " << node->id() << " holds " << row->costAt(node->routingIndex()) << " at its own number";
    }
    // Costs are compared only while the node calls its copies valid; the numbers of the other ends
    // are checked either way.
    const bool copiesValid = node->costCopiesValid();
    for (size_t k = 0; k < connections.size(); ++k) {
      const VeinGlowNode* other = connections[k]->otherNodeFor(node.get());
      if (index.nodeAt(other->routingIndex()) != other) {
        return AssertionFailure() << "rule 8: the other end of connection " << k << " of " << node->id() << " is not at its number";
      }
      const uint32_t copy = row->costAt(other->routingIndex());
      if (copiesValid && copy != connections[k]->cachedCost()) {
        return AssertionFailure() << "rule 8: cost row of " << node->id() << " holds " << copy << " at " << other->id() << " for a cost of " << connections[k]->cachedCost();
      }
    }
  }
  // An array cannot hold the same connection twice without failing above, so a count of 2 means
  // one appearance at each end.
  for (const auto& [c, count] : appearances) {
    if (count != 2) return AssertionFailure() << "rule 2: connection " << c->node1()->id() << "-" << c->node2()->id() << " stands in " << count << " arrays";
  }

  // Rule 9. A connection carries the busy flag exactly when its network's table holds it, and the
  // table holds exactly the weights that are not 1.0, of this network's connections alone.
  const VeinGlowBusyConnections& busy = view.network().busyConnections();
  for (const auto& [c, count] : appearances) {
    // The cast only matches the key type of the table; the connection is not changed through it.
    const auto entry = busy.find(const_cast<VeinGlowConnection*>(c));
    const bool inTable = entry != busy.end();
    if (c->isBusy() != inTable) {
      return AssertionFailure() << "rule 9: connection " << c->node1()->id() << "-" << c->node2()->id() << (c->isBusy() ? " is" : " is not") << " flagged busy but" << (inTable ? " is" : " is not") << " in the busy table";
    }
    if (inTable && entry->second == 1.0) {
      return AssertionFailure() << "rule 9: connection " << c->node1()->id() << "-" << c->node2()->id() << " is in the busy table with a weight of 1.0";
    }
  }
  // The loop above goes from the graph to the table; this one goes back, to find entries whose
  // connection no array holds.
  for (const auto& [c, weight] : busy) {
    if (appearances.count(c) == 0) {
      return AssertionFailure() << "rule 9: the busy table holds a connection " << c->node1()->id() << "-" << c->node2()->id() << " that is not in the graph";
    }
  }
  return AssertionSuccess();
}
