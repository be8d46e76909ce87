#include <gtest/gtest.h>

#include "app/PointerSlack.h"

namespace {

// Where the pointer goes after it was first seen at (100, 100), and whether that is the user.
TEST(PointerSlack, OnlyAMotionBeyondTheSlackFromWhereThePointerWasFirstSeenCounts) {
  struct Case {
    double x, y;
    bool away;
  };
  const Case cases[] = {
      {100, 100, false}, {101, 100, false}, {99, 99, false},  {105, 100, false}, {100, 95, false},
      {103, 104, false},  // 5 exactly
      {106, 100, true},  {100, 94, true},   {104, 104, true}, {100.5, 106, true},
  };
  for (const Case& c : cases) {
    VGPointerSlack slack;
    EXPECT_FALSE(slack.movedAway(100, 100));  // the first place seen
    EXPECT_EQ(slack.movedAway(c.x, c.y), c.away) << c.x << ", " << c.y;
  }
}

TEST(PointerSlack, SmallStepsCountFromTheFirstPlaceNotFromEachOther) {
  VGPointerSlack slack;
  slack.restartAt(10, 10);
  for (int x = 11; x <= 15; ++x) EXPECT_FALSE(slack.movedAway(x, 10)) << x;
  EXPECT_TRUE(slack.movedAway(16, 10));
  // A tremble to and fro never goes anywhere.
  VGPointerSlack trembling;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(trembling.movedAway(50 + i % 2, 50 - i % 2));
}

TEST(PointerSlack, ThePointerSeenAnewCountsFromThere) {
  VGPointerSlack slack;
  slack.restartAt(0, 0);
  slack.restartAt(600, 400);  // on another surface, in its own coordinates
  EXPECT_FALSE(slack.movedAway(603, 400));
  EXPECT_TRUE(slack.movedAway(0, 0));
}

}  // namespace
