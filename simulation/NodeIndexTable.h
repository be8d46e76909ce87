// Numbers the nodes of one network with small integers, so that a node's cost row can name the
// other end of each connection by a number instead of a pointer. A removed node's number is
// handed to the next node born.
#pragma once

#include <cstdint>
#include <vector>

class VeinGlowNode;

class NodeIndexTable {
 public:
  // Gives the node a number (the most recently freed one, else the next new one).
  uint32_t assign(VeinGlowNode* node);
  // Takes the room the next assign needs, so that it allocates nothing; gives what size() will
  // be after it. Throws std::bad_alloc, and the numbers stay as they were.
  uint32_t reserveForAssign();
  // Takes the number back.
  void release(uint32_t index);
  // Forgets every number.
  void clear();

  VeinGlowNode* nodeAt(uint32_t index) const { return index < mNodes.size() ? mNodes[index] : nullptr; }
  // For the route search's inner loop: nodeAt without the bounds check.
  VeinGlowNode* const* data() const { return mNodes.data(); }
  // One past the highest number handed out.
  uint32_t size() const { return static_cast<uint32_t>(mNodes.size()); }
  // How many numbers are held by nodes.
  uint32_t numbered() const { return mNumbered; }
  // The numbers below size() that no node holds.
  const std::vector<uint32_t>& freeNumbers() const { return mFree; }

 private:
  std::vector<VeinGlowNode*> mNodes;  // by number; nullptr where the number is free
  std::vector<uint32_t> mFree;
  uint32_t mNumbered = 0;
};
