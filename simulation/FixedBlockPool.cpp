#include "simulation/FixedBlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {
// One huge page, where the system has them: a network's records then cost few TLB entries.
constexpr size_t kChunkBytes = 2u << 20;

// A mapping one chunk short of two chunks holds an aligned chunk wherever it lies; the rest of it
// is unmapped at once.
void* MapAlignedChunk(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t span = 2 * bytes - page;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t chunk = (start + bytes - 1) & ~static_cast<uintptr_t>(bytes - 1);
  if (chunk > start) munmap(mapped, chunk - start);
  const uintptr_t end = start + span;
  if (end > chunk + bytes) munmap(reinterpret_cast<void*>(chunk + bytes), end - (chunk + bytes));
  madvise(reinterpret_cast<void*>(chunk), bytes, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
  return reinterpret_cast<void*>(chunk);
}

void UnmapChunk(void* chunk, size_t bytes) { munmap(chunk, bytes); }
}  // namespace

const FixedBlockPool::ChunkSource FixedBlockPool::kSystemChunks = {MapAlignedChunk, UnmapChunk};

namespace {
FixedBlockPool::ChunkSource gChunkSource = {MapAlignedChunk, UnmapChunk};
}  // namespace

void FixedBlockPool::SetChunkSourceForTesting(const ChunkSource& source) { gChunkSource = source; }

// A block has room for a FreeBlock, since a freed one holds the list's link; 20 bytes at alignment
// 16 become 32.
FixedBlockPool::FixedBlockPool(size_t blockSize, size_t alignment)
    : mBlockSize((std::max(blockSize, sizeof(FreeBlock)) + alignment - 1) / alignment * alignment),
      mAlignment(std::max(alignment, alignof(FreeBlock))) {}

FixedBlockPool::~FixedBlockPool() { releaseChunks(); }

size_t FixedBlockPool::chunkCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mChunks.size();
}

void FixedBlockPool::addChunk() {
  // Room for the chunk first, so that a failure here loses none.
  if (mChunks.size() == mChunks.capacity()) mChunks.reserve(std::max<size_t>(16, 2 * mChunks.size()));
  void* chunk = gChunkSource.take(kChunkBytes);
  if (chunk == nullptr) throw std::bad_alloc();
  mChunks.push_back(chunk);
  mUnused = static_cast<char*>(chunk);
  mUnusedEnd = mUnused + kChunkBytes / mBlockSize * mBlockSize;
}

void FixedBlockPool::releaseChunks() {
  for (void* chunk : mChunks) gChunkSource.giveBack(chunk, kChunkBytes);
  std::vector<void*>().swap(mChunks);
  mFree = nullptr;
  mUnused = nullptr;
  mUnusedEnd = nullptr;
}

void* FixedBlockPool::allocate() {
#ifdef VEINGLOW_SANITIZED
  return ::operator new(mBlockSize, std::align_val_t(mAlignment));
#else
  std::lock_guard<std::mutex> lock(mMutex);
  void* block;
  if (mFree != nullptr) {
    block = mFree;
    mFree = mFree->next;
  } else {
    if (mUnused == mUnusedEnd) addChunk();
    block = mUnused;
    mUnused += mBlockSize;
  }
  ++mInUse;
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
  if (--mInUse == 0) releaseChunks();
#endif
}
