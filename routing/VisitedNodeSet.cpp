#include "routing/VisitedNodeSet.h"

#include <algorithm>

#include "simulation/VeinGlowNode.h"

namespace {
constexpr uint32_t kInitialSize = 256;
}

VisitedNodeSet::VisitedNodeSet() : mEntries(kInitialSize, Entry{0, 0}), mMask(kInitialSize - 1), mStamp(1), mCount(0), mTableCount(0) {}

void VisitedNodeSet::removeAllObjects() {
  mCount = 0;
  mTableCount = 0;
  if (++mStamp == 0) {
    // After 2^32 - 1 clearings the stamps would repeat: wipe the table once and start over.
    std::fill(mEntries.begin(), mEntries.end(), Entry{0, 0});
    std::fill(mNumberStamps.begin(), mNumberStamps.end(), 0);
    mStamp = 1;
  }
}

// Ids are handed out consecutively, so the low bits alone spread a network's nodes evenly.
uint32_t VisitedNodeSet::probe(uint32_t id) const {
  uint32_t index = id & mMask;
  while (mEntries[index].stamp == mStamp && mEntries[index].id != id) index = (index + 1) & mMask;
  return index;
}

bool VisitedNodeSet::containsNode(const VeinGlowNode* node) const {
  return mEntries[probe(node->id())].stamp == mStamp;
}

bool VisitedNodeSet::addNode(const VeinGlowNode* node) {
  const uint32_t id = node->id();
  uint32_t index = probe(id);
  if (mEntries[index].stamp == mStamp) return false;
  if ((mTableCount + 1) * 2 > mEntries.size()) {  // keep the table at most half full
    grow();
    index = probe(id);
  }
  mEntries[index] = Entry{id, mStamp};
  ++mTableCount;
  ++mCount;
  return true;
}

void VisitedNodeSet::grow() {
  std::vector<Entry> old;
  old.swap(mEntries);
  mEntries.assign(old.size() * 2, Entry{0, 0});
  mMask = static_cast<uint32_t>(mEntries.size() - 1);
  const uint32_t stamp = mStamp;
  mStamp = 1;
  for (const Entry& e : old) {
    if (e.stamp != stamp) continue;
    mEntries[probe(e.id)] = Entry{e.id, 1};
  }
  // The numbers settled in this search keep it, under its new stamp; the rest are forgotten.
  for (uint32_t& numberStamp : mNumberStamps) numberStamp = numberStamp == stamp ? 1 : 0;
}
