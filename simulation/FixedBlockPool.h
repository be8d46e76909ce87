// Fixed-size blocks for the records a network holds by the hundred thousand (connections, nodes):
// carved from 2 MiB chunks, so they carry no allocator header and sit close together, and
// recycled through a free list. The chunks stay with the pool until it goes.
// Sanitizer builds hand out separate allocations instead, so a use after free is still caught.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

class FixedBlockPool {
 public:
  // blockSize is rounded up to a multiple of alignment; alignment divides the chunk size.
  FixedBlockPool(size_t blockSize, size_t alignment);
  // Every block must have been given back.
  ~FixedBlockPool();
  FixedBlockPool(const FixedBlockPool&) = delete;
  FixedBlockPool& operator=(const FixedBlockPool&) = delete;

  // Uninitialised memory of blockSize bytes. Throws std::bad_alloc.
  void* allocate();
  void deallocate(void* block);

  size_t blockSize() const { return mBlockSize; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void addChunk();

  const size_t mBlockSize;
  const size_t mAlignment;
  std::mutex mMutex;  // views may be built on more than one thread
  FreeBlock* mFree = nullptr;
  char* mUnused = nullptr;  // the untouched rest of the newest chunk
  char* mUnusedEnd = nullptr;
  std::vector<void*> mChunks;
};
