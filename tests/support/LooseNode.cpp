#include "support/LooseNode.h"

ConnectionStore& LooseConnectionStore() {
  // Never destroyed: a test may keep nodes and connections until the process exits.
  static ConnectionStore* const store = new ConnectionStore();
  return *store;
}

std::shared_ptr<VeinGlowNode> LooseNode(VGPoint pos) { return VeinGlowNode::initWithPos(pos, LooseConnectionStore()); }
