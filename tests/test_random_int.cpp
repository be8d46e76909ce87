// labels: core
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "simulation/RandomInt.h"

namespace {

constexpr long kLargestDraw = 2147483647L;  // 2^31 - 1

TEST(RandomInt, OneIsAlwaysZero) {
  // The last three draws straddle the point where rounding reaches 2^31: kLargestDraw - 64 stays
  // below it, kLargestDraw - 63 does not.
  for (long r : {0L, 1L, 1073741824L, kLargestDraw - 64, kLargestDraw - 63, kLargestDraw}) {
    EXPECT_EQ(RandomIntFromDraw(r, 1), 0) << "r = " << r;
  }
  srandom(11);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(RandomInt(1), 0);
}

TEST(RandomInt, SixtyAtTheRoundingBoundaries) {
  // Every draw below 2^31 / 60 gives 0.
  const long below = 2147483648L / 60;  // 35791394, and 35791394 * 60 < 2^31
  // A plain test with FAIL stops at the first wrong draw, where an expectation could report
  // millions.
  for (long r = 0; r <= below; ++r) {
    if (RandomIntFromDraw(r, 60) != 0) FAIL() << "r = " << r;
  }
  // The 64 largest draws round to 2^31, so u is exactly 1 and k = 60 folds onto 0.
  for (long r = kLargestDraw - 63; r <= kLargestDraw; ++r) EXPECT_EQ(RandomIntFromDraw(r, 60), 0) << "r = " << r;
  // The next one down rounds to 2^31 - 128 and stays below 60.
  EXPECT_EQ(RandomIntFromDraw(2147483648L - 65, 60), 59);
}

TEST(RandomInt, ResultsStayInRangeForAnyDraw) {
  // 35791394 and 35791395 lie on either side of 2^31 / 60, and 1073741824 is exactly half of 2^31.
  const long draws[] = {0L, 1L, 35791394L, 35791395L, 1073741823L, 1073741824L,
                        2147483519L, 2147483520L, kLargestDraw - 64, kLargestDraw};
  // The largest n is 2^24: draw 2147483520 is 2^31 - 128, which gives 16777215, still one below n.
  for (int32_t n : {1, 2, 3, 7, 60, 99, 100, 1000, 65536, 16777216}) {
    for (long r : draws) {
      int32_t k = RandomIntFromDraw(r, n);
      EXPECT_GE(k, 0) << "n = " << n << ", r = " << r;
      EXPECT_LT(k, n) << "n = " << n << ", r = " << r;
    }
  }
}

TEST(RandomInt, EachCallTakesExactlyOneDraw) {
  srandom(20261222);
  std::vector<long> draws;
  for (int i = 0; i < 200; ++i) draws.push_back(random());
  // The same seed replays the recorded sequence. Each round uses two draws, the even index for
  // RandomInt and the odd one for RandomFraction, so one draw too many or too few would shift the
  // later comparisons.
  srandom(20261222);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(RandomInt(60), RandomIntFromDraw(draws[2 * i], 60)) << "call " << i;
    ASSERT_EQ(RandomFraction(), static_cast<double>(draws[2 * i + 1]) / 2147483647.0) << "call " << i;
  }
}

}  // namespace
