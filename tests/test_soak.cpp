// labels: soak serial
// A long run at the defaults: 100 nodes with turnover and the package of death, eight routing
// workers. The network must keep every rule, nothing may be logged, and once the run has warmed
// up its resident memory must stay flat: a leak of a few bytes per tick or per node born would
// show as growth over this many ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "simulation/VeinGlowNode.h"
#include "support/NetworkInvariants.h"
#include "support/ProcessState.h"
#include "support/Scenario.h"

namespace {
// Eight workers per view and eight slots per node, whatever this machine has.
const bool kEightWorkers = VeinGlowNode::SetProcessorCountForTesting(8);

constexpr int64_t kTicks = 200000;
// By then the network has turned over several times and the pools, the package set and the
// queue have reached their working sizes.
constexpr int64_t kWarmUpTicks = 20000;
constexpr int64_t kCheckEvery = 1000;
constexpr double kMaxGrowthPercent = 5.0;

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
}  // namespace

TEST(Soak, TwoHundredThousandTicksAtTheDefaultsKeepTheNetworkSoundAndTheMemoryFlat) {
  ASSERT_EQ(VeinGlowNode::numRoutingThreads(), 8) << kEightWorkers;
  ScenarioSettings settings;  // 1024x768, 100 nodes, turnover and the package of death
  settings.seed = 2027;
  VGLogCapture log;
  StartedView view = MakeStartedView(settings);
  ASSERT_EQ(view->numRoutingThreads(), 8);

  const auto start = std::chrono::steady_clock::now();
  int64_t warmBytes = 0;
  int64_t peakBytes = 0;
  int64_t ticksRun = 0;
  std::vector<std::string> broken;
  RunTicks(*view, kTicks, [&](int64_t tick) {
    ticksRun = tick + 1;
    if (ticksRun == kWarmUpTicks) warmBytes = ResidentBytes();
    if (ticksRun % kCheckEvery != 0) return true;
    if (ticksRun > kWarmUpTicks) peakBytes = std::max(peakBytes, ResidentBytes());
    broken = CheckNetworkInvariants(*view);
    return broken.empty();
  });
  const int64_t endBytes = ResidentBytes();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double growthPercent =
      warmBytes > 0 ? 100.0 * static_cast<double>(endBytes - warmBytes) / static_cast<double>(warmBytes) : 0.0;
  std::printf("soak: %lld ticks, %zu nodes, %zu packages at the end; resident %.1f MiB after %lld ticks, "
              "%.1f MiB at the end (%+.2f %%, peak %.1f MiB); %.1f s\n",
              static_cast<long long>(ticksRun), view->nodes().size(), view->packages().size(), MiB(warmBytes),
              static_cast<long long>(kWarmUpTicks), MiB(endBytes), growthPercent, MiB(peakBytes), seconds);

  ASSERT_TRUE(broken.empty()) << "after tick " << ticksRun << ": " << broken.front();
  EXPECT_EQ(ticksRun, kTicks);
  EXPECT_EQ(view->stepCount(), static_cast<uint32_t>(kTicks));
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  ASSERT_GT(warmBytes, 0) << "no resident size from /proc/self/statm";
  EXPECT_LT(growthPercent, kMaxGrowthPercent);
}
