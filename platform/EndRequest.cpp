/*
 * Holds one lock-free flag; relaxed order suffices, as it publishes no other data.
 */
#include "platform/EndRequest.h"

std::atomic<bool> gVGEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void VGRequestEnd() { gVGEndRequested.store(true, std::memory_order_relaxed); }
