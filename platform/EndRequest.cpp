#include "platform/EndRequest.h"

#include <atomic>

namespace {
std::atomic<bool> gEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

void VGRequestEnd() { gEndRequested.store(true, std::memory_order_relaxed); }

bool VGEndRequested() { return gEndRequested.load(std::memory_order_relaxed); }
