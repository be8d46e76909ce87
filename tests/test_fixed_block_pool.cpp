// labels: core
// The pool of fixed-size blocks: blocks carved from chunks of the system's pages, reused through
// the free list, and every chunk given back when the last block in use comes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <vector>

#include "simulation/FixedBlockPool.h"

namespace {

// The system's chunks, counted, and refused while `refuse` is set.
struct CountedChunks {
  static inline int taken = 0;
  static inline int givenBack = 0;
  static inline bool refuse = false;
  static void* take(size_t bytes) {
    if (refuse) return nullptr;
    void* chunk = FixedBlockPool::kSystemChunks.take(bytes);
    if (chunk != nullptr) ++taken;
    return chunk;
  }
  static void giveBack(void* chunk, size_t bytes) {
    ++givenBack;
    FixedBlockPool::kSystemChunks.giveBack(chunk, bytes);
  }
};

class FixedBlockPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VEINGLOW_SANITIZED
    GTEST_SKIP() << "sanitizer builds hand out separate allocations, not blocks of chunks";
#endif
    CountedChunks::taken = 0;
    CountedChunks::givenBack = 0;
    CountedChunks::refuse = false;
    FixedBlockPool::SetChunkSourceForTesting({CountedChunks::take, CountedChunks::giveBack});
  }
  void TearDown() override { FixedBlockPool::SetChunkSourceForTesting(FixedBlockPool::kSystemChunks); }

  static constexpr size_t kChunkBytes = 2u << 20;
};

TEST_F(FixedBlockPoolTest, BlocksAreAlignedDistinctAndCarvedFromAlignedChunks) {
  FixedBlockPool pool(40, 32);
  EXPECT_EQ(pool.blockSize(), 64u);  // rounded up to the alignment
  std::set<uintptr_t> blocks;
  std::set<uintptr_t> chunks;
  const size_t perChunk = kChunkBytes / pool.blockSize();
  for (size_t i = 0; i < perChunk + 1; ++i) {
    const auto block = reinterpret_cast<uintptr_t>(pool.allocate());
    EXPECT_EQ(block % 32, 0u);
    blocks.insert(block);
    chunks.insert(block & ~static_cast<uintptr_t>(kChunkBytes - 1));
  }
  EXPECT_EQ(blocks.size(), perChunk + 1);
  // One more than a chunk holds starts the second.
  EXPECT_EQ(chunks.size(), 2u);
  EXPECT_EQ(pool.chunkCount(), 2u);
  EXPECT_EQ(CountedChunks::taken, 2);
  for (uintptr_t block : blocks) pool.deallocate(reinterpret_cast<void*>(block));
}

TEST_F(FixedBlockPoolTest, AGivenBackBlockIsTheNextHandedOut) {
  FixedBlockPool pool(32, 32);
  void* first = pool.allocate();
  void* second = pool.allocate();
  pool.deallocate(first);
  EXPECT_EQ(pool.allocate(), first);
  pool.deallocate(second);
  pool.deallocate(first);
}

// A pool whose every block has come back holds no memory: a network that was emptied keeps none
// of it for the next, smaller one. While any block is in use, the chunks stay.
TEST_F(FixedBlockPoolTest, TheLastBlockBackGivesEveryChunkBack) {
  FixedBlockPool pool(32, 32);
  std::vector<void*> blocks;
  for (size_t i = 0; i < 3 * kChunkBytes / 32; ++i) blocks.push_back(pool.allocate());
  EXPECT_EQ(pool.chunkCount(), 3u);
  void* last = blocks.front();
  for (size_t i = 1; i < blocks.size(); ++i) pool.deallocate(blocks[i]);
  EXPECT_EQ(pool.chunkCount(), 3u);
  EXPECT_EQ(CountedChunks::givenBack, 0);
  pool.deallocate(last);
  EXPECT_EQ(pool.chunkCount(), 0u);
  EXPECT_EQ(CountedChunks::givenBack, 3);

  // Emptied, the pool starts again from a chunk of its own.
  void* again = pool.allocate();
  EXPECT_EQ(pool.chunkCount(), 1u);
  EXPECT_EQ(CountedChunks::taken, 4);
  pool.deallocate(again);
  EXPECT_EQ(CountedChunks::givenBack, 4);
}

// No memory for a chunk: the allocation throws std::bad_alloc, and the pool stays as it was, so
// its blocks still come back and it grows once memory is there again.
TEST_F(FixedBlockPoolTest, ARefusedChunkThrowsAndLeavesThePoolAsItWas) {
  FixedBlockPool pool(32, 32);
  CountedChunks::refuse = true;
  EXPECT_THROW(pool.allocate(), std::bad_alloc);
  EXPECT_EQ(pool.chunkCount(), 0u);
  CountedChunks::refuse = false;
  std::vector<void*> blocks;
  for (size_t i = 0; i < kChunkBytes / 32; ++i) blocks.push_back(pool.allocate());
  CountedChunks::refuse = true;
  EXPECT_THROW(pool.allocate(), std::bad_alloc);
  EXPECT_EQ(pool.chunkCount(), 1u);
  // A block given back is there to hand out without a chunk.
  pool.deallocate(blocks.back());
  blocks.back() = pool.allocate();
  CountedChunks::refuse = false;
  for (void* block : blocks) pool.deallocate(block);
  EXPECT_EQ(pool.chunkCount(), 0u);
  EXPECT_EQ(CountedChunks::givenBack, CountedChunks::taken);
}

}  // namespace
