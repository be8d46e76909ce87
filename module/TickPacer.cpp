#include "module/TickPacer.h"

#include <algorithm>
#include <cmath>

VeinGlowTickPacer::VeinGlowTickPacer(double ticksPerSecond) {
  if (!(ticksPerSecond > 0.0)) return;
  mRate = ticksPerSecond;
  mTickCost = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(1e9 / ticksPerSecond)));
}

bool VeinGlowTickPacer::takeTick(Clock::time_point now) {
  if (!limited()) return true;
  const int64_t full = kAllowance * mTickCost;
  if (!mStarted) {
    mStarted = true;
    mSaved = full;
    mLast = now;
  } else if (now > mLast) {
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mLast).count();
    mSaved = elapsed >= full ? full : std::min(full, mSaved + elapsed);
    mLast = now;
  }
  if (mSaved < mTickCost) return false;
  mSaved -= mTickCost;
  return true;
}
