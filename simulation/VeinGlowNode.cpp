#include "simulation/VeinGlowNode.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/Processors.h"

uint32_t gID = 0;
int32_t gProcessorCount = 0;

namespace {
std::once_flag gProcessorCountOnce;
std::atomic<bool> gAnyNodeMade{false};
int32_t gProcessorCountOverride = 0;

// The slots start at the first multiple of their alignment after the node's own fields.
constexpr size_t SlotsOffset() {
  return (sizeof(VeinGlowNode) + alignof(VeinGlowNodePerThread) - 1) / alignof(VeinGlowNodePerThread) *
         alignof(VeinGlowNodePerThread);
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

VeinGlowNodePerThread* VeinGlowNode::slots() const {
  return reinterpret_cast<VeinGlowNodePerThread*>(
      reinterpret_cast<char*>(const_cast<VeinGlowNode*>(this)) + SlotsOffset());
}

std::shared_ptr<VeinGlowNode> VeinGlowNode::initWithPos(VGPoint pos) {
  SetUpProcessorCount();
  gAnyNodeMade.store(true);
  const size_t bytes = SlotsOffset() + sizeof(VeinGlowNodePerThread) * static_cast<size_t>(gProcessorCount);
  void* block = std::calloc(1, bytes);  // zero-filled: every slot reads cost 0, prev none
  if (block == nullptr) throw std::bad_alloc();
  uint32_t id = gID++;
  VeinGlowNode* node = new (block) VeinGlowNode(id, pos);
  return std::shared_ptr<VeinGlowNode>(node, [](VeinGlowNode* n) {
    n->~VeinGlowNode();
    std::free(n);
  });
}

std::string VeinGlowNode::description() const {
  char text[96];
  std::snprintf(text, sizeof text, "<VeinGlowNode %u (%g, %g)>", mID, mPos.x, mPos.y);
  return text;
}
