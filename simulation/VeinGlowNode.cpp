#include "simulation/VeinGlowNode.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/Processors.h"
#include "simulation/FixedBlockPool.h"

uint32_t gID = 0;
int32_t gProcessorCount = 0;

namespace {
std::once_flag gProcessorCountOnce;
std::atomic<bool> gAnyNodeMade{false};
int32_t gProcessorCountOverride = 0;

// Each slot has a cache line of its own, so the workers that search side by side never write
// into the same line of a node. The node's fields take the first line; a block of an odd number
// of lines keeps the same slot of consecutive nodes out of the same cache sets.
constexpr size_t kCacheLine = VeinGlowNode::kSlotStride;
static_assert(sizeof(VeinGlowNode) <= kCacheLine && sizeof(VeinGlowNodePerThread) <= kCacheLine,
              "a node's fields and each slot fit one cache line");

size_t BlockLines(int32_t slots) {
  const size_t lines = 1 + static_cast<size_t>(slots);
  return lines % 2 == 1 ? lines : lines + 1;
}

void SetUpProcessorCount() {
  std::call_once(gProcessorCountOnce, [] {
    int32_t count = gProcessorCountOverride > 0 ? gProcessorCountOverride : VGProcessorCount();
    gProcessorCount = count > 0 ? count : 1;
  });
}
}  // namespace

int32_t VeinGlowNode::numRoutingThreads() {
  SetUpProcessorCount();
  return gProcessorCount;
}

bool VeinGlowNode::SetProcessorCountForTesting(int32_t count) {
  if (count < 1 || gAnyNodeMade.load()) return false;
  gProcessorCountOverride = count;
  bool applied = false;
  std::call_once(gProcessorCountOnce, [&] {
    gProcessorCount = count;
    applied = true;
  });
  if (!applied) gProcessorCount = count;
  return true;
}


std::shared_ptr<VeinGlowNode> VeinGlowNode::initWithPos(VGPoint pos, ConnectionStore& connections) {
  SetUpProcessorCount();
  gAnyNodeMade.store(true);
  // The slot count is fixed from the first node on, so every node block has the same size; the
  // pool keeps a network's nodes close together.
  static FixedBlockPool* const pool = new FixedBlockPool(kCacheLine * BlockLines(gProcessorCount), kCacheLine);
  void* block = pool->allocate();
  std::memset(block, 0, pool->blockSize());  // every slot reads cost 0, prev none
  uint32_t id = gID++;
  VeinGlowNode* node = new (block) VeinGlowNode(id, pos, &connections);
  return std::shared_ptr<VeinGlowNode>(node, [](VeinGlowNode* n) {
    n->~VeinGlowNode();
    pool->deallocate(n);
  });
}

std::string VeinGlowNode::description() const {
  char text[96];
  std::snprintf(text, sizeof text, "<VeinGlowNode %u (%g, %g)>", mID, mPos.x, mPos.y);
  return text;
}
