// labels: tsan
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/GLContext.h"
#include "platform/RepeatingTimer.h"
#include "platform/SettingsStore.h"
#include "routing/RoutingSlots.h"
#include "routing/VeinGlowSafeQueue.h"
#include "support/ChildProcess.h"
#include "support/ProcessState.h"
#include "support/ViewAccess.h"
#include "support/WaitUntil.h"

namespace {

using Access = VeinGlowViewTestAccess;

// The views of these tests read a settings store of their own, never the user's.
class PrivateSettings : public ::testing::Environment {
 public:
  void SetUp() override {
    char folder[] = "/tmp/veinglow-lifecycle-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_CONFIG_HOME", folder, 1);
    ScreenSaverDefaults::forgetAllStoresForTesting();
  }
};
const auto* const gSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings);

// A host whose contexts draw nowhere: the view's context is what matters here, not its pixels.
class CountingContext : public VGGLContext {
 public:
  bool makeCurrentContext() override { return true; }
  void flushBuffer() override {}
};
class CountingHost : public ScreenSaverHost {
 public:
  void viewNeedsDisplay(ScreenSaverView&) override {}
  void viewAnimationTimeIntervalChanged(ScreenSaverView&, double) override {}
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView&) override {
    ++contextsMade;
    return std::make_unique<CountingContext>();
  }
  int contextsMade = 0;
};

// Detached workers let go of their share of the view just after they report their stop marker.
template <typename Condition>
bool WaitUntil(Condition condition) {
  return VGWaitUntil(5, condition);
}

// The count once the workers of earlier tests, which end just after their views stop, are gone.
int SettledThreadCount() {
  WaitUntil([] { return RoutingThreadCount() == 0; });
  return RoutingThreadCount();
}

std::shared_ptr<VeinGlowView> MakeView(double width = 640, double height = 480) {
  return VeinGlowView::initWithFrame(VGMakeRect(0, 0, width, height), false);
}

void Tick(VeinGlowView& view, int ticks) {
  for (int i = 0; i < ticks; ++i) view.step();
}

// Turns of the default main context, as the engine's loop runs them.
void IterateLoop(int turns) {
  for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(Lifecycle, CreationRefusesWhatTheBaseRefuses) {
  EXPECT_EQ(VeinGlowView::initWithFrame(VGMakeRect(0, 0, -1, 480), false), nullptr);
  EXPECT_EQ(VeinGlowView::initWithFrame(VGMakeRect(0, 0, 640, NAN), true), nullptr);
  auto view = MakeView();
  ASSERT_NE(view, nullptr);
  EXPECT_DOUBLE_EQ(view->animationTimeInterval(), 1.0 / 30.0);
  EXPECT_EQ(view->numRoutingThreads(), VeinGlowNode::numRoutingThreads());
  EXPECT_TRUE(view->isOpaque());
  // Nothing has been registered by a store that was never saved: the fallbacks.
  EXPECT_EQ(view->optimalNodeCount(), 100);
  EXPECT_TRUE(view->createDestroyNodes());
  EXPECT_TRUE(view->hasPackageOfDeath());
}

TEST(Lifecycle, AViewMadeAndDestroyedWithoutStartingMakesNoTimerQueueOrThread) {
  const int threadsBefore = SettledThreadCount();
  std::weak_ptr<VeinGlowView> weak;
  {
    auto view = MakeView();
    weak = view;
    EXPECT_EQ(Access::stepTimer(*view), nullptr);
    EXPECT_EQ(view->packagesToRoute(), nullptr);
    EXPECT_TRUE(view->nodes().empty());
    EXPECT_FALSE(view->hasGLContext());
    EXPECT_EQ(RoutingThreadCount(), threadsBefore);
    view->stopAnimation();  // a view that never ran: nothing happens
    EXPECT_EQ(view->stepCount(), 0u);
  }
  EXPECT_TRUE(weak.expired());
}

TEST(Lifecycle, StartBuildsTheNetworkQueueAndWorkersAndStopEndsThemAll) {
  const int threadsBefore = SettledThreadCount();
  auto view = MakeView();
  view->startAnimation();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(view->nodes().size(), 100u);
  EXPECT_NE(Access::stepTimer(*view), nullptr);
  ASSERT_NE(view->packagesToRoute(), nullptr);
  // One worker per processor and the queue's watchdog.
  EXPECT_TRUE(WaitUntil([&] { return RoutingThreadCount() == threadsBefore + view->numRoutingThreads() + 1; }));
  ASSERT_NE(view->packageOfDeath(), nullptr);
  EXPECT_TRUE(view->packages().contains(view->packageOfDeath().get()));

  Tick(*view, 20);
  EXPECT_EQ(view->stepCount(), 20u);
  view->stopAnimation();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(Access::stepTimer(*view), nullptr);
  EXPECT_EQ(view->packagesToRoute(), nullptr);
  EXPECT_TRUE(view->nodes().empty());
  EXPECT_TRUE(view->destroyNodesList().empty());
  EXPECT_TRUE(view->nodeConnectionDict().empty());
  EXPECT_TRUE(view->packages().empty());
  EXPECT_EQ(view->packageOfDeath(), nullptr);
  EXPECT_EQ(view->stepCount(), 0u);
  EXPECT_EQ(view->packageSteps(), 0.0);
  EXPECT_EQ(view->deliveredPackages(), 0.0);
  EXPECT_TRUE(WaitUntil([&] { return RoutingThreadCount() == threadsBefore; }));
  // Neither the timer nor a worker keeps the view alive once it has stopped.
  EXPECT_TRUE(WaitUntil([&] { return view.use_count() == 1; }));
}

TEST(Lifecycle, TurnoverOffWithTheDeathSettingOnMakesNoPackageOfDeath) {
  auto view = MakeView();
  Access::createDestroyNodes(*view) = false;
  Access::hasPackageOfDeath(*view) = true;
  view->startAnimation();
  EXPECT_EQ(view->packageOfDeath(), nullptr);
  EXPECT_TRUE(view->packages().empty());
  Tick(*view, 30);
  EXPECT_EQ(view->nodes().size(), 100u);  // no turnover either
  view->stopAnimation();
}

TEST(Lifecycle, StopThenStartGivesANewNetworkTheSameContextAndWorkersFromZero) {
  CountingHost host;
  auto view = MakeView(200, 150);
  view->setHost(&host);
  view->startAnimation();
  Tick(*view, 60);
  view->drawRect(view->bounds());
  VGGLContext* context = Access::glContext(*view).get();
  ASSERT_NE(context, nullptr);
  std::set<uint32_t> firstIDs;
  for (const auto& node : view->nodes()) firstIDs.insert(node->id());
  // A thread that has never searched takes the next free number of this start.
  int32_t numberDuringFirstRun = -1;
  std::thread([&] { numberDuringFirstRun = NodeGetThreadID(&view->network()); }).join();
  EXPECT_GE(numberDuringFirstRun, 0);

  view->stopAnimation();
  EXPECT_EQ(view->stepCount(), 0u);
  view->startAnimation();
  EXPECT_EQ(view->stepCount(), 0u);
  EXPECT_EQ(view->packageSteps(), 0.0);
  EXPECT_EQ(view->deliveredPackages(), 0.0);
  ASSERT_EQ(view->nodes().size(), 100u);
  for (const auto& node : view->nodes()) EXPECT_EQ(firstIDs.count(node->id()), 0u);
  // The numbers of the first start are forgotten: the first thread to ask now gets 0. (It takes
  // a worker's number, so the view is stopped before any tick routes.)
  int32_t numberAfterRestart = -1;
  std::thread([&] { numberAfterRestart = NodeGetThreadID(&view->network()); }).join();
  EXPECT_EQ(numberAfterRestart, 0);
  view->stopAnimation();

  view->startAnimation();
  Tick(*view, 10);
  view->drawRect(view->bounds());
  EXPECT_EQ(Access::glContext(*view).get(), context);
  view->stopAnimation();
  EXPECT_EQ(Access::glContext(*view).get(), context);
  EXPECT_EQ(host.contextsMade, 1);
  view->setHost(nullptr);
}

TEST(Lifecycle, StopTwiceAndManyRestartsAreHarmless) {
  const int threadsBefore = SettledThreadCount();
  auto view = MakeView();
  for (int round = 0; round < 5; ++round) {
    view->startAnimation();
    Tick(*view, 5);
    view->stopAnimation();
    view->stopAnimation();
    EXPECT_EQ(view->packagesToRoute(), nullptr);
    EXPECT_TRUE(view->nodes().empty());
  }
  EXPECT_TRUE(WaitUntil([&] { return RoutingThreadCount() == threadsBefore; }));
}

TEST(Lifecycle, TwoViewsRunAtOnceEachWithItsOwnWorkers) {
  const int threadsBefore = SettledThreadCount();
  auto first = MakeView(640, 480);
  auto second = MakeView(320, 240);
  first->startAnimation();
  second->startAnimation();
  EXPECT_TRUE(WaitUntil(
      [&] { return RoutingThreadCount() == threadsBefore + first->numRoutingThreads() + second->numRoutingThreads() + 2; }));
  for (int i = 0; i < 30; ++i) {
    first->animateOneFrame();
    second->animateOneFrame();
  }
  EXPECT_EQ(first->stepCount(), 30u);
  EXPECT_EQ(second->stepCount(), 30u);
  EXPECT_TRUE(first->needsDisplay());
  for (const auto& node : second->nodes()) {
    EXPECT_LE(node->pos().x, 320.0);
    EXPECT_LE(node->pos().y, 240.0);
  }
  first->stopAnimation();
  Tick(*second, 5);  // the other view runs on
  EXPECT_EQ(second->stepCount(), 35u);
  second->stopAnimation();
  EXPECT_TRUE(WaitUntil([&] { return RoutingThreadCount() == threadsBefore; }));
}

TEST(Lifecycle, TheStepTimerTicksFromTheMainLoopUntilStop) {
  auto view = MakeView();
  view->startAnimation();
  // The first tick waits for the loop: start itself runs none.
  EXPECT_EQ(view->stepCount(), 0u);
  IterateLoop(50);
  EXPECT_GE(view->stepCount(), 1u);
  view->stopAnimation();
  IterateLoop(20);
  EXPECT_EQ(view->stepCount(), 0u);
  std::weak_ptr<VeinGlowView> weak = view;
  view.reset();
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

// The resident size, in a child of this process, after one view has run a network of each of
// the sizes in turn for a few ticks, stopped between them as the sheet's OK stops and starts it.
// A child of its own, so that what earlier tests left in this process's heap is the same for
// every run compared, and what this run frees is not mixed with it.
int64_t ResidentAfterRuns(const std::vector<int32_t>& nodeCounts) {
  SettledThreadCount();
  VGChildProcess child([&] {
    auto view = MakeView();
    for (size_t i = 0; i < nodeCounts.size(); ++i) {
      if (i > 0) view->stopAnimation();
      Access::optimalNodeCount(*view) = nodeCounts[i];
      view->startAnimation();
      Tick(*view, 3);
    }
    std::printf("%lld\n", static_cast<long long>(ResidentBytes()));
    view->stopAnimation();
    return 0;
  });
  const std::optional<int> status = child.waitFor(600);
  EXPECT_EQ(status, 0) << child.errors();
  return std::atoll(child.output().c_str());
}

// A network of 4096 nodes holds about half a gigabyte; stopped and rebuilt with 100 nodes, the
// process keeps about what a run of 100 nodes alone needs.
TEST(Lifecycle, ARebuildToASmallerNetworkGivesBackWhatTheLargerOneHeld) {
#ifdef VEINGLOW_SANITIZED
  GTEST_SKIP() << "the sanitizers keep freed memory back (quarantine, shadow memory)";
#endif
  const int64_t fresh = ResidentAfterRuns({100});
  const int64_t large = ResidentAfterRuns({4096});
  const int64_t rebuilt = ResidentAfterRuns({4096, 100});
  std::printf("resident: 100 nodes %.1f MB, 4096 nodes %.1f MB, 4096 then 100 nodes %.1f MB (%.2fx)\n",
              fresh / 1e6, large / 1e6, rebuilt / 1e6, static_cast<double>(rebuilt) / static_cast<double>(fresh));
  ASSERT_GT(fresh, 0);
  EXPECT_GT(large, fresh * 4);  // the larger network did take its memory
  EXPECT_LE(rebuilt, fresh * 3 / 2);
}

// One processor: one worker, and stop ends it with one stop marker. The slot count is fixed
// before the first node of a process exists, so this runs in a process of its own.
TEST(LifecycleDeathTest, ASingleProcessorHasOneWorkerThatOneStopMarkerEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!VeinGlowNode::SetProcessorCountForTesting(1)) _exit(2);
        const int threadsBefore = SettledThreadCount();
        auto view = MakeView();
        if (view->numRoutingThreads() != 1) _exit(3);
        view->startAnimation();
        if (!WaitUntil([&] { return RoutingThreadCount() == threadsBefore + 2; })) _exit(4);  // the worker and the watchdog
        Tick(*view, 30);
        VeinGlowSafeQueue* queue = view->packagesToRoute();
        const int32_t addedBeforeStop = queue->addedCount();
        (void)addedBeforeStop;
        view->stopAnimation();  // hangs if a marker more than the one worker were pushed
        if (!WaitUntil([&] { return RoutingThreadCount() == threadsBefore; })) _exit(5);
        if (!WaitUntil([&] { return view.use_count() == 1; })) _exit(6);
        std::fprintf(stderr, "one worker ended\n");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "one worker ended");
}

}  // namespace
