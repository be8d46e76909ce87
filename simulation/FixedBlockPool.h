// Fixed-size blocks for the records a network holds by the hundred thousand (connections, nodes):
// carved from 2 MiB chunks, so they carry no allocator header and sit close together, and
// recycled through a free list. The chunks are pages mapped for the pool alone, so when its last
// block comes back (the network was emptied) they go back to the system at once: a network that
// shrinks does not keep the memory of a larger one.
// Sanitizer builds hand out separate allocations instead, so a use after free is still caught.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

class FixedBlockPool {
 public:
  // Where the chunks of every pool come from and go back to: pages of the system (anonymous
  // mappings), each aligned to its size.
  struct ChunkSource {
    // A chunk of `bytes` bytes aligned to `bytes`, or nullptr when there is no memory for it.
    void* (*take)(size_t bytes);
    void (*giveBack)(void* chunk, size_t bytes);
  };
  static const ChunkSource kSystemChunks;
  // Test seam: the source of every pool's chunks from now on, so a test can refuse one. Set while
  // no pool grows or shrinks.
  static void SetChunkSourceForTesting(const ChunkSource& source);

  // blockSize is rounded up to a multiple of alignment; alignment divides the chunk size.
  FixedBlockPool(size_t blockSize, size_t alignment);
  // Every block must have been given back.
  ~FixedBlockPool();
  FixedBlockPool(const FixedBlockPool&) = delete;
  FixedBlockPool& operator=(const FixedBlockPool&) = delete;

  // Uninitialised memory of blockSize bytes. Throws std::bad_alloc, and the pool stays as it was.
  void* allocate();
  // The last block in use to come back takes every chunk back to the system with it.
  void deallocate(void* block);

  size_t blockSize() const { return mBlockSize; }
  // The chunks the pool holds now.
  size_t chunkCount() const;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void addChunk();
  void releaseChunks();

  const size_t mBlockSize;
  const size_t mAlignment;
  mutable std::mutex mMutex;  // views may be built on more than one thread
  FreeBlock* mFree = nullptr;
  char* mUnused = nullptr;  // the untouched rest of the newest chunk
  char* mUnusedEnd = nullptr;
  size_t mInUse = 0;  // blocks handed out and not given back
  std::vector<void*> mChunks;
};
