/*
 * Builds test networks through the view: nodes are born and condemned by its own operations, while
 * a package goes straight into its package set. PutOnConnection finds its connection with
 * ConnectionBetween and gets the direction by comparing node1 with the starting node.
 */
#include "NetworkBuilder.h"

#include "ViewAccess.h"

VeinGlowNode* AddNodeAt(VeinGlowView& view, double x, double y) {
  view.generateNodeAtPoint(VGPoint{x, y});
  return VeinGlowViewTestAccess::nodes(view).back().get();
}

void CondemnNodeForTesting(VeinGlowView& view, size_t index) {
  // at() throws when the index is past the end of the live list.
  view.addNodeToDestroyList(view.nodes().at(index).get());
}

VeinGlowConnection* ConnectionBetween(VeinGlowView& view, const VeinGlowNode* a, const VeinGlowNode* b) {
  const VeinGlowNodeConnectionMap& map = view.nodeConnectionDict();
  auto entry = map.find(a);
  if (entry == map.end()) return nullptr;
  for (const auto& connection : entry->second) {
    // Without a != b, asking for a node and itself would give the first connection of its array.
    if (connection->containsNode(b) && a != b) return connection.get();
  }
  return nullptr;
}

std::shared_ptr<VeinGlowPackage> PlacePackage(VeinGlowView& view, VeinGlowNode* source, VeinGlowNode* destination,
                                              uint32_t startStep) {
  // The map's keys hold the shared pointers, so the owner of the raw source is found there; it
  // stays null for a node outside the network.
  std::shared_ptr<VeinGlowNode> owner;
  for (const auto& [node, array] : view.nodeConnectionDict()) {
    if (node.get() == source) owner = node;
  }
  auto package = std::make_shared<VeinGlowPackage>(owner, destination, startStep);
  VeinGlowViewTestAccess::packages(view).insert(package);
  return package;
}

void PutOnConnection(VeinGlowView& view, VeinGlowPackage& package, VeinGlowNode* from, VeinGlowNode* to,
                     float proportion) {
  VeinGlowConnection* connection = ConnectionBetween(view, from, to);
  package.setConnection(connection, connection != nullptr && connection->node1() == from);
  package.setProportionForTesting(proportion);
}
