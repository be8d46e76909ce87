// A priority queue of (node, cost) entries: a binary heap held by value in one growing array,
// smallest cost first. Among equal costs the node at the higher address comes out first, so the
// order of ties is fixed. It is the order in which the route search settles nodes; the search
// itself finds the next node with a sweep over its dense tables, which gives the same order
// without a heap (RouteSearch). Ordering is deferred to the first pop, which heapifies
// everything added before it in one go. No locking: a queue belongs to one thread.
#pragma once

#include <cstdint>
#include <string>

class VeinGlowNode;

// One entry. The queue does not own the object; whoever adds it keeps it alive.
struct VGOQNode {
  VeinGlowNode* object;
  uint32_t value;
};

class VeinGlowOrderedQueue {
 public:
  // init: count 0, room for 100 entries, not heapified. Throws std::bad_alloc when the storage
  // cannot be had (also when growing it).
  VeinGlowOrderedQueue();
  ~VeinGlowOrderedQueue();
  VeinGlowOrderedQueue(const VeinGlowOrderedQueue&) = delete;
  VeinGlowOrderedQueue& operator=(const VeinGlowOrderedQueue&) = delete;

  void addObject(VeinGlowNode* object, uint32_t value);
  // Removes the entry with the smallest value and returns its object. On an empty queue it
  // returns nullptr and changes nothing.
  VeinGlowNode* pop();
  uint32_t count() const { return mCount; }
  // Orders the whole array into a heap; pop calls it when needed.
  void buildheap();

  // Empties the queue so that it behaves like a new one (unordered again) while keeping its
  // storage, so a search can reuse one queue without allocating.
  void removeAllObjects();

  // "VeinGlowOrderedQueue = (\n", one "\t<object> = <value>\n" per entry in storage order, ")\n".
  std::string description() const;

  // Read-only view of the storage, index 0 to count() - 1, for checking the heap layout.
  const VGOQNode& entryAt(uint32_t index) const { return mObjs[index]; }
  uint32_t capacity() const { return mCapacity; }

 private:
  void siftDown(uint32_t hole, uint32_t n, VGOQNode pending);

  VGOQNode* mObjs;
  uint32_t mCount;
  uint32_t mCapacity;
  bool mHeapified;
};
