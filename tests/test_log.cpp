// labels: tsan
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Log.h"

TEST(Log, CaptureTakesWholeLinesFromEveryThread) {
  VGLogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) VGLog("%s: thread %d line %d", "Test", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads of 50 lines each: a lost or split line would change the total.
  ASSERT_EQ(capture.lines().size(), 200u);
  EXPECT_EQ(capture.count("Test: thread 3 line "), 50);
}

TEST(Log, LongLinesAreKeptWholeAndNestedCapturesRestore) {
  VGLogCapture outer;
  {
    VGLogCapture inner;
    std::string longText(2000, 'x');
    VGLog("%s", longText.c_str());
    ASSERT_EQ(inner.lines().size(), 1u);
    EXPECT_EQ(inner.lines()[0].size(), 2000u);
  }
  VGLog("after\n");
  // Only one line: the long one went to the inner capture alone, whose end at the brace let this
  // one receive again. The newline passed to VGLog is not kept.
  ASSERT_EQ(outer.lines().size(), 1u);
  EXPECT_EQ(outer.lines()[0], "after");
}
