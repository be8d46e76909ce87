/*
 * Checks a tick limiter that grants or refuses each request from the time it is handed. The tests
 * compute those times as offsets from one clock reading and never sleep, so long stretches run at
 * once. One test compares exact answer strings, one bounds the grants under dense asking, and the
 * last covers the waiting times, the allowance and the reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "module/TickPacer.h"

namespace {

using Clock = VeinGlowTickPacer::Clock;

// Asks for a tick at each time (milliseconds from the start) and spells out the answers: "1"
// granted, "0" refused.
std::string Answers(VeinGlowTickPacer& pacer, const std::vector<double>& milliseconds) {
  // Each call measures from a fresh start while the pacer keeps its state, so a second call on the
  // same pacer continues from what the first one left.
  const Clock::time_point start = Clock::now();
  std::string answers;
  for (double ms : milliseconds) {
    // The cast is needed because fractional milliseconds do not convert implicitly to a clock that
    // counts in integers.
    const auto at = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    answers += pacer.takeTick(at) ? '1' : '0';
  }
  return answers;
}

TEST(TickPacer, GrantsTicksAtTheRateWithASmallAllowance) {
  struct Case {
    const char* what;
    double rate;
    std::vector<double> milliseconds;
    const char* answers;
  };
  // Unspent time carries over. In the late firing case at 10 a second, 250 comes 1.5 ticks after
  // 100: one is granted and half is kept, so 260 reaches only 0.6 and is refused, and 350 reaches
  // 1.5.
  const Case cases[] = {
      {"no limit grants every tick", 0.0, {0, 0, 0, 0, 0}, "11111"},
      {"a negative rate is no limit", -5.0, {0, 0, 0}, "111"},
      {"the allowance of two, then nothing until time has passed", 10.0, {0, 0, 0, 50, 99}, "11000"},
      {"one tick per tenth of a second at 10", 10.0, {0, 0, 100, 150, 200, 300}, "111011"},
      {"a late firing is made up by the next one", 10.0, {0, 0, 100, 250, 260, 350}, "111101"},
      {"an idle stretch gives back at most the allowance", 10.0, {0, 0, 5000, 5000, 5000, 5000}, "111100"},
      {"a rate below one a second", 0.5, {0, 0, 1000, 1999, 2000}, "11001"},
      {"a clock read out of order grants nothing extra", 10.0, {0, 0, 200, 100, 100, 100}, "111100"},
      {"a timer at the rate and frames between share it", 40.0, {0, 0, 25, 33, 50, 66, 75, 99, 100}, "111010101"},
      {"a high rate allows the ticks of a twentieth of a second", 200.0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       "11111111110" "11111111110"},
  };
  for (const Case& c : cases) {
    // A new pacer for each case, so every row starts with a full allowance.
    VeinGlowTickPacer pacer(c.rate);
    EXPECT_EQ(Answers(pacer, c.milliseconds), c.answers) << c.what;
  }
}

TEST(TickPacer, NeverGrantsMoreThanTheRateOverAnyStretchPlusTheAllowance) {
  for (double rate : {1.0, 7.0, 30.0, 120.0, 1000.0}) {
    SCOPED_TRACE(rate);
    VeinGlowTickPacer pacer(rate);
    const Clock::time_point start = Clock::now();
    // Asked much more often than the rate, at uneven moments, for ten seconds.
    int granted = 0;
    std::vector<double> grantedAt;
    for (int i = 0; i < 200000; ++i) {
      // The sine shifts each moment by less than a step's 50 microseconds, and the times still
      // increase.
      const double seconds = 10.0 * (i + 0.37 * std::sin(i)) / 200000;
      if (pacer.takeTick(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))) {
        ++granted;
        grantedAt.push_back(seconds);
      }
    }
    EXPECT_LE(granted, rate * 10.0 + pacer.allowance());
    EXPECT_GE(granted, rate * 10.0 - 1.0);  // asked often enough, it runs at the rate
    // Any window of a second holds at most rate + the allowance.
    for (size_t i = 0, j = 0; i < grantedAt.size(); ++i) {
      while (grantedAt[i] - grantedAt[j] > 1.0) ++j;
      // Both ends count, hence the + 1; j trails i by at most one second.
      ASSERT_LE(static_cast<double>(i - j + 1), rate + pacer.allowance()) << "at " << grantedAt[i];
    }
  }
}

TEST(TickPacer, TheTimerIntervalIsOneTicksShareOfASecondAndAResetRefills) {
  EXPECT_EQ(VeinGlowTickPacer(0.0).timerInterval(), 0.0);
  EXPECT_EQ(VeinGlowTickPacer(std::numeric_limits<double>::quiet_NaN()).timerInterval(), 0.0);
  EXPECT_DOUBLE_EQ(VeinGlowTickPacer(120.0).timerInterval(), 1.0 / 120.0);
  // Until the next tick: none at the start, a tick's share once the allowance is spent, less as
  // time passes.
  VeinGlowTickPacer tenth(10.0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(tenth.secondsUntilNextTick(start), 0.0);
  ASSERT_TRUE(tenth.takeTick(start) && tenth.takeTick(start));
  EXPECT_DOUBLE_EQ(tenth.secondsUntilNextTick(start), 0.1);
  // 60 of the 100 milliseconds have passed, leaving 0.04 s.
  EXPECT_DOUBLE_EQ(tenth.secondsUntilNextTick(start + std::chrono::milliseconds(60)), 0.04);
  EXPECT_EQ(tenth.secondsUntilNextTick(start + std::chrono::milliseconds(100)), 0.0);
  EXPECT_EQ(VeinGlowTickPacer(0.0).secondsUntilNextTick(), 0.0);
  // A twentieth of a second holds only half a tick at 10, yet two are allowed; at 120 it holds 6.
  EXPECT_EQ(VeinGlowTickPacer(10.0).allowance(), 2);
  EXPECT_EQ(VeinGlowTickPacer(120.0).allowance(), 6);

  VeinGlowTickPacer pacer(1.0);
  EXPECT_EQ(Answers(pacer, {0, 0, 0}), "110");
  // Without this the next three requests would be refused, as one tick takes a whole second to
  // return.
  pacer.reset();
  EXPECT_EQ(Answers(pacer, {0, 0, 0}), "110");
}

}  // namespace
