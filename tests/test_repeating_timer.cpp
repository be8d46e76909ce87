#include <gtest/gtest.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/RepeatingTimer.h"

namespace {

// Each test runs its timers on a context of its own, pushed as the thread's default.
class RepeatingTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext = g_main_context_new();
    g_main_context_push_thread_default(mContext);
  }
  void TearDown() override {
    g_main_context_pop_thread_default(mContext);
    g_main_context_unref(mContext);
  }
  // Runs the loop until the condition holds or about two seconds have passed.
  template <typename Condition>
  bool iterateUntil(Condition condition) {
    const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (!condition()) {
      if (g_get_monotonic_time() > end) return false;
      g_main_context_iteration(mContext, FALSE);
      g_usleep(100);
    }
    return true;
  }
  void iterateFor(double seconds) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (g_get_monotonic_time() < end) {
      g_main_context_iteration(mContext, FALSE);
      g_usleep(100);
    }
  }
  GMainContext* mContext = nullptr;
};

TEST_F(RepeatingTimerTest, ZeroIntervalRunsOnEveryFreeIteration) {
  int calls = 0;
  auto timer = VGRepeatingTimer::scheduledTimer(0.0, [&] { ++calls; });
  EXPECT_TRUE(timer->isValid());
  EXPECT_EQ(calls, 0) << "the timer fires from the loop, never while being scheduled";
  for (int i = 0; i < 5; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 5);
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  for (int i = 0; i < 5; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 5);
}

TEST_F(RepeatingTimerTest, ZeroIntervalYieldsToTimeoutsOfTheLoop) {
  int idleCalls = 0;
  bool timeoutFired = false;
  auto idle = VGRepeatingTimer::scheduledTimer(0.0, [&] { ++idleCalls; });
  GSource* timeout = g_timeout_source_new(20);
  g_source_set_callback(
      timeout, [](gpointer fired) -> gboolean { *static_cast<bool*>(fired) = true; return G_SOURCE_REMOVE; },
      &timeoutFired, nullptr);
  g_source_attach(timeout, mContext);
  g_source_unref(timeout);
  EXPECT_TRUE(iterateUntil([&] { return timeoutFired; }));
  EXPECT_GT(idleCalls, 0);
}

TEST_F(RepeatingTimerTest, PositiveIntervalFiresAtItsPeriod) {
  int calls = 0;
  auto timer = VGRepeatingTimer::scheduledTimer(0.02, [&] { ++calls; });
  g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 0) << "the first firing comes one interval after scheduling";
  iterateFor(0.5);
  // 25 periods in half a second; generous bounds for a loaded machine.
  EXPECT_GE(calls, 5);
  EXPECT_LE(calls, 26);
}

// A fire date of now runs a timer of a long period at the next turn of the loop, from inside its
// own callback too; one that yields, ready at every turn, leaves the other sources theirs.
TEST_F(RepeatingTimerTest, AFireDateMovesTheNextFiringAndAYieldingTimerLeavesOthersTheirTurns) {
  int calls = 0;
  std::unique_ptr<VGRepeatingTimer> timer;
  timer = VGRepeatingTimer::scheduledTimer(10.0, [&] {
    ++calls;
    timer->setFireDate(0.0);
  }, true);
  g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 0);
  timer->setFireDate(0.0);
  // Five redraws in a row, where GTK draws its windows.
  int redraws = 0;
  GSource* redraw = g_idle_source_new();
  g_source_set_priority(redraw, G_PRIORITY_HIGH_IDLE + 20);
  g_source_set_callback(
      redraw, [](gpointer count) -> gboolean { return ++*static_cast<int*>(count) < 5 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
      &redraws, nullptr);
  g_source_attach(redraw, mContext);
  g_source_unref(redraw);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(redraws, 5);
  EXPECT_GE(calls, 10);
  // A fire date far ahead holds the next firing back.
  timer->setFireDate(10.0);
  const int before = calls;
  for (int i = 0; i < 5; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, before);
}

// A frame that outlasts its interval keeps its timer due at every turn of the loop. GTK's input,
// layout and redraws still get theirs, and the timer still goes ahead of the idle sources.
TEST_F(RepeatingTimerTest, ATimerDueAtEveryTurnLeavesGtksInputLayoutAndRedrawsTheirTurns) {
  struct Counted {
    int priority;
    int calls = 0;
    GSource* source = nullptr;
  };
  for (bool yieldToOthers : {false, true}) {
    SCOPED_TRACE(yieldToOthers ? "yielding" : "not yielding");
    int firings = 0;
    auto timer = VGRepeatingTimer::scheduledTimer(0.001, [&] {
      ++firings;
      g_usleep(3000);
    }, yieldToOthers);
    g_usleep(2000);
    Counted counted[] = {{GDK_PRIORITY_EVENTS}, {GTK_PRIORITY_RESIZE}, {GDK_PRIORITY_REDRAW}, {G_PRIORITY_DEFAULT_IDLE}};
    for (Counted& each : counted) {
      // Ready five times in a row, as a window with work queued is.
      each.source = g_idle_source_new();
      g_source_set_priority(each.source, each.priority);
      g_source_set_callback(
          each.source, [](gpointer calls) -> gboolean { return ++*static_cast<int*>(calls) < 5 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
          &each.calls, nullptr);
      g_source_attach(each.source, mContext);
    }
    for (int i = 0; i < 30; ++i) g_main_context_iteration(mContext, FALSE);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(counted[k].calls, 5) << "priority " << counted[k].priority;
    EXPECT_GT(firings, 0);
    // A yielding timer is an idle source itself and takes its turns with the others.
    EXPECT_EQ(counted[3].calls, yieldToOthers ? 5 : 0);
    timer.reset();
    for (int i = 0; i < 30; ++i) g_main_context_iteration(mContext, FALSE);
    EXPECT_EQ(counted[3].calls, 5);
    for (Counted& each : counted) {
      g_source_destroy(each.source);
      g_source_unref(each.source);
    }
  }
}

TEST_F(RepeatingTimerTest, InvalidateInsideTheCallbackStopsIt) {
  int calls = 0;
  std::unique_ptr<VGRepeatingTimer> timer;
  timer = VGRepeatingTimer::scheduledTimer(0.0, [&] {
    ++calls;
    timer->invalidate();
  });
  for (int i = 0; i < 5; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RepeatingTimerTest, DestroyingTheTimerInsideItsCallbackIsSafe) {
  int calls = 0;
  auto held = std::make_shared<int>(7);  // state the callback owns, alive until the call returns
  std::unique_ptr<VGRepeatingTimer> timer;
  timer = VGRepeatingTimer::scheduledTimer(0.01, [&calls, &timer, held] {
    ++calls;
    timer.reset();
    EXPECT_EQ(*held, 7);
  });
  std::weak_ptr<int> watch = held;
  held.reset();
  EXPECT_TRUE(iterateUntil([&] { return calls > 0; }));
  iterateFor(0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(watch.expired()) << "the callback is released once the timer is gone";
}

TEST_F(RepeatingTimerTest, DestructorInvalidates) {
  int calls = 0;
  {
    auto timer = VGRepeatingTimer::scheduledTimer(0.0, [&] { ++calls; });
    g_main_context_iteration(mContext, FALSE);
  }
  for (int i = 0; i < 5; ++i) g_main_context_iteration(mContext, FALSE);
  EXPECT_EQ(calls, 1);
}

}  // namespace
