#include "support/LooseNode.h"

VeinGlowBusyConnections& LooseBusyTable() {
  // Never destroyed: a test may keep nodes and connections until the process exits.
  static VeinGlowBusyConnections* const table = new VeinGlowBusyConnections();
  return *table;
}

std::shared_ptr<VeinGlowNode> LooseNode(VGPoint pos) { return VeinGlowNode::initWithPos(pos, LooseBusyTable()); }
