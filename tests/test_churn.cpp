// labels: tsan
// Stop and start of one view, a thousand times over, with a few routed ticks in each round: every
// stop must end all eight workers and the watchdog, the workers must let go of the view, and no
// round may hang, leak or log. The watchdog keeps its own window, so a stop that hangs ends the
// process with its report.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "simulation/VeinGlowNode.h"
#include "support/ProcessState.h"
#include "support/Scenario.h"
#include "support/WaitUntil.h"

namespace {
// Eight workers per view and eight slots per node, whatever this machine has.
const bool kEightWorkers = VeinGlowNode::SetProcessorCountForTesting(8);

constexpr int kCycles = 1000;
// A small network, so the rounds are cheap under the sanitizers: each round is about its threads.
constexpr int32_t kNodes = 12;
// Packages put on nodes before the ticks of a round, so each pass has work for every worker.
constexpr int kExtraPackages = 8;
// A worker ends just after it reports its stop marker; on a loaded machine that can take a while.
constexpr double kThreadEndSeconds = 10.0;
}  // namespace

TEST(Churn, AThousandStopsAndStartsEndEveryWorkerAndLetGoOfTheView) {
  ASSERT_EQ(VeinGlowNode::numRoutingThreads(), 8) << kEightWorkers;
  // A thread started and joined first: a runtime that starts a helper thread of its own with the
  // first thread of the process has done so before the count is taken.
  std::thread([] {}).join();
  const int threadsBefore = ThreadCount();

  VGLogCapture log;
  ScenarioSettings settings;
  settings.frame = VGMakeRect(0, 0, 640, 480);
  settings.numNodes = kNodes;
  settings.seed = 31;
  StartedView view = MakeStartedView(settings);
  ASSERT_EQ(view->numRoutingThreads(), 8);

  int64_t packagesRouted = 0;
  int cycle = 0;
  for (; cycle < kCycles; ++cycle) {
    if (cycle > 0) view->startAnimation();
    // The workers and the watchdog exist as soon as start returns.
    ASSERT_EQ(ThreadCount(), threadsBefore + 8 + 1) << "after start " << cycle;
    std::vector<std::shared_ptr<VeinGlowPackage>> extra;
    for (int k = 0; k < kExtraPackages; ++k) extra.push_back(view->generatePackageIsDeath(false));
    // Each stands on its source, away from its destination: the first pass must route every one.
    view->step();
    for (const auto& package : extra) packagesRouted += package->curConnection() != nullptr;
    extra.clear();
    for (int t = 1; t < 1 + cycle % 3; ++t) view->step();
    view->stopAnimation();
    ASSERT_EQ(view->packagesToRoute(), nullptr);
    ASSERT_TRUE(VGWaitUntil(kThreadEndSeconds, [&] { return ThreadCount() == threadsBefore; }))
        << "after stop " << cycle << ": " << ThreadCount() - threadsBefore << " threads left";
    // Nothing but the caller holds the view once its workers have ended.
    ASSERT_TRUE(VGWaitUntil(kThreadEndSeconds, [&] { return view->weak_from_this().use_count() == 1; }))
        << "after stop " << cycle << ": " << view->weak_from_this().use_count() << " holders";
  }
  std::printf("churn: %d stop and start cycles, %lld packages routed\n", cycle, static_cast<long long>(packagesRouted));
  EXPECT_EQ(packagesRouted, int64_t{kCycles} * kExtraPackages);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}
