#include "routing/VeinGlowOrderedQueue.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "simulation/VeinGlowNode.h"

namespace {

constexpr uint32_t kInitialCapacity = 100;

// The heap keeps at its root the entry that is greatest under this relation. The value order is
// inverted, so the root has the smallest value; equal values put the higher address at the root.
// Written without branches: which child wins is as good as random, and a mispredicted jump
// would cost more than the whole comparison.
inline bool NodeLessThan(const VGOQNode& a, const VGOQNode& b) {
  const bool higherValue = a.value > b.value;
  const bool sameValue = a.value == b.value;
  const bool lowerAddress = reinterpret_cast<uintptr_t>(a.object) < reinterpret_cast<uintptr_t>(b.object);
  return higherValue | (sameValue & lowerAddress);
}

}  // namespace

VeinGlowOrderedQueue::VeinGlowOrderedQueue()
    : mObjs(static_cast<VGOQNode*>(std::malloc(sizeof(VGOQNode) * kInitialCapacity))),
      mCount(0),
      mCapacity(kInitialCapacity),
      mHeapified(false) {
  if (mObjs == nullptr) throw std::bad_alloc();
}

VeinGlowOrderedQueue::~VeinGlowOrderedQueue() { std::free(mObjs); }

void VeinGlowOrderedQueue::removeAllObjects() {
  mCount = 0;
  mHeapified = false;
}

// Moves the hole from `hole` down to a leaf along the preferred child, then lets `pending` rise
// from there. This is the standard library's heap adjustment, step for step, so ties come out in
// the same order as with its heap algorithms.
void VeinGlowOrderedQueue::siftDown(uint32_t hole, uint32_t n, VGOQNode pending) {
  const uint32_t top = hole;
  uint64_t child = 2 * static_cast<uint64_t>(hole) + 2;
  while (child < n) {
    child -= NodeLessThan(mObjs[child], mObjs[child - 1]) ? 1 : 0;
    mObjs[hole] = mObjs[child];
    hole = static_cast<uint32_t>(child);
    child = 2 * child + 2;
  }
  if (child == n) {
    mObjs[hole] = mObjs[child - 1];
    hole = static_cast<uint32_t>(child - 1);
  }
  while (hole > top && NodeLessThan(mObjs[(hole - 1) / 2], pending)) {
    mObjs[hole] = mObjs[(hole - 1) / 2];
    hole = (hole - 1) / 2;
  }
  mObjs[hole] = pending;
}

void VeinGlowOrderedQueue::buildheap() {
  if (mCount >= 2) {
    for (uint32_t i = (mCount - 2) / 2 + 1; i-- > 0;) siftDown(i, mCount, mObjs[i]);
  }
  mHeapified = true;
}

VeinGlowNode* VeinGlowOrderedQueue::pop() {
  if (mCount == 0) return nullptr;
  if (!mHeapified) buildheap();
  const uint32_t last = mCount - 1;
  VGOQNode pending = mObjs[last];
  mObjs[last] = mObjs[0];
  siftDown(0, last, pending);
  mCount = last;
  return mObjs[mCount].object;
}

void VeinGlowOrderedQueue::addObject(VeinGlowNode* object, uint32_t value) {
  if (mCount == mCapacity) {
    // Doubling past the 32-bit count would wrap; treat it like any other failed allocation.
    if (mCapacity > UINT32_MAX / 2) throw std::bad_alloc();
    const uint32_t grown = mCapacity * 2;
    auto* storage = static_cast<VGOQNode*>(std::realloc(mObjs, sizeof(VGOQNode) * grown));
    if (storage == nullptr) throw std::bad_alloc();  // the old storage and entries stay intact
    mObjs = storage;
    mCapacity = grown;
  }
  ++mCount;
  const VGOQNode entry{object, value};
  uint32_t hole = mCount - 1;
  if (mHeapified) {
    while (hole > 0 && NodeLessThan(mObjs[(hole - 1) / 2], entry)) {
      mObjs[hole] = mObjs[(hole - 1) / 2];
      hole = (hole - 1) / 2;
    }
  }
  mObjs[hole] = entry;
}

std::string VeinGlowOrderedQueue::description() const {
  std::string text = "VeinGlowOrderedQueue = (\n";
  for (uint32_t i = 0; i < mCount; ++i) {
    char value[16];
    std::snprintf(value, sizeof value, "%u", mObjs[i].value);
    text += '\t';
    text += mObjs[i].object ? mObjs[i].object->description() : std::string("(null)");
    text += " = ";
    text += value;
    text += '\n';
  }
  text += ")\n";
  return text;
}
