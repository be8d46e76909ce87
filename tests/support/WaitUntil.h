// Waiting in a test for something another thread or process brings about.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

// Waits (about the given seconds) until the condition holds; false when it never did. The first
// looks come quickly, so a condition that holds almost at once costs a test almost nothing; the
// looks then slow down to one every 20 ms.
template <typename Condition>
bool VGWaitUntil(double seconds, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::chrono::microseconds pause(100);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}
