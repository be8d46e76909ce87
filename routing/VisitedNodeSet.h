// The nodes a route search has settled, keyed by node id. An open-addressing table whose slots
// carry the stamp of the search that filled them: clearing is one stamp increment, so a thread can
// keep one set for all its searches and never allocate once the table has grown to the network.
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
  uint32_t mMask;
  uint32_t mStamp;
  uint32_t mCount;
};
