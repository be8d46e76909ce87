/*
 * Keeps saved time as a budget: savedAt adds the time passed, up to the allowance, and takeTick
 * spends one tick's cost from it.
 */
#include "module/TickPacer.h"

#include <algorithm>
#include <cmath>

VeinGlowTickPacer::VeinGlowTickPacer(double ticksPerSecond) {
  if (!(ticksPerSecond > 0.0)) return;
  mRate = ticksPerSecond;
  // At 30 ticks a second a tick costs 33,333,334 ns, and the allowance is 2, from 1.5 rounded up.
  mTickCost = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(1e9 / ticksPerSecond)));
  mAllowance = std::max(kMinAllowance, static_cast<int>(std::ceil(std::min(ticksPerSecond, 1e6) * kAllowanceSeconds)));
}

int64_t VeinGlowTickPacer::savedAt(Clock::time_point now) const {
  const int64_t full = mAllowance * mTickCost;
  if (!mStarted) return full;
  if (now <= mLast) return mSaved;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mLast).count();
  // A long pause fills the allowance without the sum, which therefore cannot overflow.
  return elapsed >= full ? full : std::min(full, mSaved + elapsed);
}

double VeinGlowTickPacer::secondsUntilNextTick(Clock::time_point now) const {
  if (!limited()) return 0.0;
  const int64_t missing = mTickCost - savedAt(now);
  return missing > 0 ? static_cast<double>(missing) / 1e9 : 0.0;
}

bool VeinGlowTickPacer::takeTick(Clock::time_point now) {
  if (!limited()) return true;
  mSaved = savedAt(now);
  if (!mStarted || now > mLast) mLast = now;
  mStarted = true;
  if (mSaved < mTickCost) return false;
  mSaved -= mTickCost;
  return true;
}
