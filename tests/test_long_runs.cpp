// Long seeded runs in every mode, with the network checked after every tick: none may crash,
// hang or break a rule of the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/NetworkInvariants.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {
struct Mode {
  const char* name;
  bool turnover;
  bool death;
};
constexpr Mode kModes[] = {
    {"turnover and death", true, true},
    {"turnover only", true, false},
    {"no turnover", false, false},
};
constexpr int32_t kRoutingWorkers = 4;
// Sanitized builds run several times slower; they still see every mode, over fewer ticks.
#ifdef VEINGLOW_SANITIZED
constexpr int64_t kLongRunTicks = 4000;
constexpr int64_t kShortRunTicks = 1000;
#else
constexpr int64_t kLongRunTicks = 20000;
constexpr int64_t kShortRunTicks = 3000;
#endif

// Runs the ticks, checking after each; stops at the first broken rule and reports it.
void RunChecked(const Mode& mode, int32_t numNodes, int64_t ticks, unsigned seed) {
  SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(numNodes) + " nodes, seed " + std::to_string(seed));
  ScenarioSettings settings;
  settings.numNodes = numNodes;
  settings.turnover = mode.turnover;
  settings.death = mode.death;
  settings.seed = seed;
  settings.workers = kRoutingWorkers;
  StartedView view = MakeStartedView(settings);
  std::vector<std::string> broken = CheckNetworkInvariants(*view);
  ASSERT_TRUE(broken.empty()) << "at start: " << broken.front();
  int64_t failedTick = -1;
  RunTicks(*view, ticks, [&](int64_t tick) {
    broken = CheckNetworkInvariants(*view);
    if (broken.empty()) return true;
    failedTick = tick;
    return false;
  });
  ASSERT_EQ(failedTick, -1) << "after tick " << failedTick << ": " << broken.front();
  EXPECT_EQ(view->stepCount(), static_cast<uint32_t>(ticks));
  if (!mode.turnover) {
    EXPECT_EQ(view->nodes().size(), static_cast<size_t>(numNodes > 0 ? numNodes : 0));
    EXPECT_TRUE(view->destroyNodesList().empty());
  }
}
}  // namespace

TEST(LongRuns, ThirtyNodesInEveryMode) {
  for (const Mode& mode : kModes) RunChecked(mode, 30, kLongRunTicks, 7);
}

TEST(LongRuns, TinyNetworksInEveryMode) {
  for (const Mode& mode : kModes) {
    for (int32_t numNodes : {0, 1, 2, 3, 4}) RunChecked(mode, numNodes, kShortRunTicks, 11 + static_cast<unsigned>(numNodes));
  }
}

// Not a check: prints the figures of a seeded run at the defaults, for reading by eye. Run it with
// --gtest_also_run_disabled_tests, in a Release build.
TEST(LongRuns, DISABLED_PrintFiguresOfADefaultRun) {
  ScenarioSettings settings;  // 1024x768, 100 nodes, turnover and the package of death
  settings.seed = 2026;
  StartedView view = MakeStartedView(settings);
  // Deliveries per tick, recovered from the decayed count: D(t) = 0.99 D(t - 1) + deliveries(t).
  double delivered = 0.0;
  double previous = 0.0;
  const auto start = std::chrono::steady_clock::now();
  RunTicks(*view, 10000, [&](int64_t) {
    delivered += view->deliveredPackages() - previous * 0.99;
    previous = view->deliveredPackages();
    return true;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<double> excess;
  double totalExcess = 0.0;
  for (const auto& [node, array] : view->nodeConnectionDict()) {
    for (const auto& c : array) {
      if (c->node1() != node.get()) continue;  // each connection once
      excess.push_back(c->storedWeight() - 1.0);
      totalExcess += c->storedWeight() - 1.0;
    }
  }
  std::sort(excess.begin(), excess.end(), std::greater<double>());
  const size_t busiest = (excess.size() + 99) / 100;
  double busiestExcess = 0.0;
  for (size_t i = 0; i < busiest; ++i) busiestExcess += excess[i];

  std::printf("ticks 10000 in %.2f s, seed %u\n", seconds, settings.seed);
  std::printf("delivered packages %.0f (decayed count %.3f)\n", delivered, view->deliveredPackages());
  std::printf("mean trip duration %.3f ticks\n", view->packageSteps() / view->deliveredPackages());
  std::printf("live nodes %zu, condemned nodes %zu, packages %zu\n", view->nodes().size(),
              view->destroyNodesList().size(), view->packages().size());
  std::printf("busiest 1%% (%zu of %zu connections) carry %.1f %% of the weight above 1.0\n", busiest,
              excess.size(), totalExcess > 0.0 ? 100.0 * busiestExcess / totalExcess : 0.0);
}
