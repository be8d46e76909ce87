// The nodes a route search has settled: by their number in the view's node index where they have
// one, in a dense array, else by node id in an open-addressing table. Both carry the stamp of the
// search that filled them: clearing is one stamp increment, so a thread can keep one set for all
// its searches and never allocate once it has grown to the network. A search asks for each node
// the same way every time: by number exactly when the node has one.
#pragma once

#include <cstdint>
#include <vector>

class VeinGlowNode;

class VisitedNodeSet {
 public:
  VisitedNodeSet();

  // Empties the set in constant time.
  void removeAllObjects();
  // Adds the node; true when it was not in the set before.
  bool addNode(const VeinGlowNode* node);
  bool containsNode(const VeinGlowNode* node) const;
  // The same for the node numbered `number`.
  bool addNumber(uint32_t number) {
    if (number >= mNumberStamps.size()) mNumberStamps.resize(number + 1, 0);
    if (mNumberStamps[number] == mStamp) return false;
    mNumberStamps[number] = mStamp;
    ++mCount;
    return true;
  }
  bool containsNumber(uint32_t number) const {
    return number < mNumberStamps.size() && mNumberStamps[number] == mStamp;
  }
  uint32_t count() const { return mCount; }

 private:
  struct Entry {
    uint32_t id;
    uint32_t stamp;  // the entry belongs to the set only when this equals mStamp
  };

  // The entry holding id, or the empty entry where it would go.
  uint32_t probe(uint32_t id) const;
  void grow();

  std::vector<Entry> mEntries;  // power-of-two size
  std::vector<uint32_t> mNumberStamps;  // by number: the stamp of the search that settled it
  uint32_t mMask;
  uint32_t mStamp;
  uint32_t mCount;
  uint32_t mTableCount;  // of mCount, the nodes in the table
};
