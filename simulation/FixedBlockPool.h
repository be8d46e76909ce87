// Fixed-size blocks for the records a network holds by the hundred thousand (connections, nodes):
// carved from 2 MiB chunks, so they carry no allocator header and sit close together, and
// recycled through a free list. The chunks stay with the pool for later networks.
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

// A stateless allocator over one pool per type, usable by the standard containers and shared
// pointers as well as on its own. Blocks of one object only come from the pool.
template <typename T>
class FixedBlockAllocator {
 public:
  using value_type = T;
  FixedBlockAllocator() = default;
  template <typename U>
  FixedBlockAllocator(const FixedBlockAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    return static_cast<T*>(pool().allocate());
  }
  void deallocate(T* p, size_t n) {
    if (n != 1) {
      ::operator delete(p, std::align_val_t(alignof(T)));
      return;
    }
    pool().deallocate(p);
  }
  template <typename U>
  bool operator==(const FixedBlockAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const FixedBlockAllocator<U>&) const { return false; }

 private:
  // Never destroyed: a record may be freed while the process exits.
  static FixedBlockPool& pool() {
    static FixedBlockPool* const instance = new FixedBlockPool(sizeof(T), alignof(T));
    return *instance;
  }
};
