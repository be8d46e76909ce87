// Holds a view's ticks to a rate: at most so many a second from the step timer and the per-frame
// call together. A small allowance of ticks refills at the rate, so the ticks that a late timer
// firing or a long frame held up are made up right after it instead of being lost, and over any
// stretch of time the view runs at most rate × seconds + allowance() ticks. Unlimited (rate 0) it
// grants every tick without reading the clock, so the view runs as it always has.
#pragma once

#include <chrono>
#include <cstdint>

class VeinGlowTickPacer {
 public:
  using Clock = std::chrono::steady_clock;
  // The allowance covers the ticks of this long, and at least kMinAllowance: a frame of a large
  // network in software GL takes about a frame interval to draw.
  static constexpr double kAllowanceSeconds = 0.05;
  static constexpr int kMinAllowance = 2;

  // ticksPerSecond: 0, negative or not a number means no limit.
  explicit VeinGlowTickPacer(double ticksPerSecond = 0.0);

  bool limited() const { return mRate > 0.0; }
  // The ticks that may run back to back after a pause; 0 unlimited.
  int allowance() const { return mAllowance; }
  double rate() const { return mRate; }
  // The step timer's interval: one tick's share of a second, or 0 (whenever the loop is free).
  double timerInterval() const { return limited() ? 1.0 / mRate : 0.0; }

  // Starts afresh with a full allowance, as at the start of the animation.
  void reset() { mStarted = false; }
  // True when a tick may run at now, which is then counted.
  bool takeTick(Clock::time_point now);
  bool takeTick() { return !limited() || takeTick(Clock::now()); }
  // How long from now until the next tick may run: 0 when one may run at once (also unlimited).
  double secondsUntilNextTick(Clock::time_point now) const;
  double secondsUntilNextTick() const { return limited() ? secondsUntilNextTick(Clock::now()) : 0.0; }

 private:
  // The time saved up at now (nanoseconds), at most the allowance's worth.
  int64_t savedAt(Clock::time_point now) const;

  double mRate = 0.0;
  // In whole nanoseconds, so that the sums are exact: what one tick costs (its share of a second,
  // rounded up so the rate is never exceeded), and the time saved up for the next ticks.
  int64_t mTickCost = 0;
  int mAllowance = 0;
  int64_t mSaved = 0;
  Clock::time_point mLast;
  bool mStarted = false;
};
