// The process is ending: a signal asked it to, and the main loop will stop every view at its next
// turn. Until then, work that would keep the end waiting (the routing pass of a large network
// lasts seconds) is cut short: routing workers take no new search, and the tick under way skips
// what follows its routing pass. The views are stopped in order all the same.
#pragma once

#include <atomic>

// Async-signal-safe, for a signal handler; it cannot be undone.
void VGRequestEnd();
// Inline: route searches ask it as they go.
inline bool VGEndRequested() {
  extern std::atomic<bool> gVGEndRequested;
  return gVGEndRequested.load(std::memory_order_relaxed);
}
