#include "simulation/NodeIndexTable.h"

#include "simulation/VeinGlowNode.h"

void NodeIndexTable::assign(VeinGlowNode* node) {
  uint32_t index;
  if (!mFree.empty()) {
    index = mFree.back();
    mFree.pop_back();
    mNodes[index] = node;
  } else {
    index = static_cast<uint32_t>(mNodes.size());
    mNodes.push_back(node);
  }
  node->setRoutingIndex(index);
  ++mNumbered;
}

void NodeIndexTable::release(VeinGlowNode* node) {
  const uint32_t index = node->routingIndex();
  if (index >= mNodes.size() || mNodes[index] != node) return;
  mNodes[index] = nullptr;
  mFree.push_back(index);
  --mNumbered;
  node->setRoutingIndex(VeinGlowNode::kNoRoutingIndex);
}

void NodeIndexTable::clear() {
  // The nodes may be gone already: their numbers are left as they are, and mean nothing now.
  mNodes.clear();
  mFree.clear();
  mNumbered = 0;
}
