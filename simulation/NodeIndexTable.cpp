/*
 * Released numbers wait on a stack that assign pops before it appends, so held plus free numbers
 * always add up to the length of mNodes.
 */
#include "simulation/NodeIndexTable.h"

uint32_t NodeIndexTable::assign(VeinGlowNode* node) {
  uint32_t index;
  if (!mFree.empty()) {
    index = mFree.back();
    mFree.pop_back();
    mNodes[index] = node;
  } else {
    index = static_cast<uint32_t>(mNodes.size());
    mNodes.push_back(node);
  }
  ++mNumbered;
  return index;
}

uint32_t NodeIndexTable::reserveForAssign() {
  if (!mFree.empty()) return size();
  // As push_back would grow it.
  if (mNodes.size() == mNodes.capacity()) mNodes.reserve(mNodes.empty() ? 1 : 2 * mNodes.size());
  return size() + 1;
}

// The number must be held: released twice, it would be handed to two nodes.
void NodeIndexTable::release(uint32_t index) {
  mNodes[index] = nullptr;
  mFree.push_back(index);
  --mNumbered;
}

void NodeIndexTable::clear() {
  mNodes.clear();
  mFree.clear();
  mNumbered = 0;
}
