#include "simulation/FixedBlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace {
// One huge page, where the system has them: a network's records then cost few TLB entries.
constexpr size_t kChunkBytes = 2u << 20;
}  // namespace

FixedBlockPool::FixedBlockPool(size_t blockSize, size_t alignment)
    : mBlockSize((std::max(blockSize, sizeof(FreeBlock)) + alignment - 1) / alignment * alignment),
      mAlignment(std::max(alignment, alignof(FreeBlock))) {}

FixedBlockPool::~FixedBlockPool() {
  for (void* chunk : mChunks) std::free(chunk);
}

void FixedBlockPool::addChunk() {
  void* chunk = std::aligned_alloc(kChunkBytes, kChunkBytes);
  if (chunk == nullptr) throw std::bad_alloc();
  madvise(chunk, kChunkBytes, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
  mChunks.push_back(chunk);
  mUnused = static_cast<char*>(chunk);
  mUnusedEnd = mUnused + kChunkBytes / mBlockSize * mBlockSize;
}

void* FixedBlockPool::allocate() {
#ifdef VEINGLOW_SANITIZED
  return ::operator new(mBlockSize, std::align_val_t(mAlignment));
#else
  std::lock_guard<std::mutex> lock(mMutex);
  if (mFree != nullptr) {
    FreeBlock* block = mFree;
    mFree = block->next;
    return block;
  }
  if (mUnused == mUnusedEnd) addChunk();
  void* block = mUnused;
  mUnused += mBlockSize;
  return block;
#endif
}

void FixedBlockPool::deallocate(void* block) {
  if (block == nullptr) return;
#ifdef VEINGLOW_SANITIZED
  ::operator delete(block, std::align_val_t(mAlignment));
#else
  std::lock_guard<std::mutex> lock(mMutex);
  mFree = new (block) FreeBlock{mFree};
#endif
}
