// labels: tsan
// Two screens and the settings panel's preview in one process, each view with its own eight
// workers, stepped in turn as the engine's loop steps them. Each view numbers its own workers
// 0 to 7, so each view's nodes see all eight of their slots used and no worker is ever numbered
// past them; every network keeps its rules throughout. Halfway, the preview is stopped and started
// again, as the settings sheet's OK does, while the screens run on.
#include <gtest/gtest.h>

#include <array>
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
#include "support/WaitUntil.h"

namespace {
// Eight workers per view and eight slots per node, whatever this machine has.
const bool kEightWorkers = VeinGlowNode::SetProcessorCountForTesting(8);
constexpr int32_t kWorkers = 8;

// ThreadSanitizer runs these ticks some fifteen times slower: there the run is shorter, long
// enough still for every worker of every view to search many times.
#ifdef __SANITIZE_THREAD__
constexpr int64_t kTicks = 3000;
#else
constexpr int64_t kTicks = 10000;
#endif
constexpr int64_t kCheckEvery = 10;
constexpr int64_t kPreviewRestartTick = kTicks / 2;

// The slot indices that some search has written in the view's live nodes: a search by the worker
// numbered i marks slot i of every live node unreached before it starts, and a new node's slots
// read zero until then.
uint32_t WrittenSlots(const VeinGlowView& view) {
  uint32_t written = 0;
  for (const auto& node : view.nodes()) {
    for (int32_t i = 0; i < kWorkers; ++i) {
      if (node->slot(i).cost != 0 || node->slot(i).prev != nullptr) written |= 1u << i;
    }
  }
  return written;
}
}  // namespace

TEST(MultiView, TwoScreensAndAPreviewEachNumberTheirOwnWorkersAndKeepTheirRules) {
  ASSERT_EQ(VeinGlowNode::numRoutingThreads(), kWorkers) << kEightWorkers;
  const int routingThreadsBefore = RoutingThreadCount();
  VGLogCapture log;

  std::array<ScenarioSettings, 3> settings;
  settings[0].frame = VGMakeRect(0, 0, 1024, 768);
  settings[0].seed = 41;
  settings[1].frame = VGMakeRect(1024, 0, 1280, 1024);
  settings[1].seed = 42;
  settings[2].frame = VGMakeRect(0, 0, 400, 300);
  settings[2].isPreview = true;
  settings[2].seed = 43;
  const char* const names[] = {"first screen", "second screen", "preview"};
  std::vector<StartedView> views;
  for (const ScenarioSettings& s : settings) views.push_back(MakeStartedView(s));
  ASSERT_TRUE(views[2]->isPreview());
  // Eight workers and a watchdog per view, once each has named itself.
  EXPECT_TRUE(VGWaitUntil(10, [&] { return RoutingThreadCount() == routingThreadsBefore + 3 * (kWorkers + 1); }))
      << RoutingThreadCount() - routingThreadsBefore << " routing threads";

  const auto start = std::chrono::steady_clock::now();
  std::array<uint32_t, 3> written{};
  int64_t tick = 0;
  for (; tick < kTicks; ++tick) {
    if (tick == kPreviewRestartTick) {
      views[2]->stopAnimation();
      views[2]->startAnimation();
      written[2] = 0;  // a new network, and new workers numbered from 0
    }
    for (StartedView& view : views) view->step();
    if ((tick + 1) % kCheckEvery != 0) continue;
    bool sound = true;
    for (size_t v = 0; v < views.size(); ++v) {
      written[v] |= WrittenSlots(*views[v]);
      const std::vector<std::string> broken = CheckNetworkInvariants(*views[v]);
      if (!broken.empty()) {
        ADD_FAILURE() << names[v] << " after tick " << tick << ": " << broken.front();
        sound = false;
      }
    }
    if (!sound) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("multi view: %lld ticks in each of 3 views, %d workers each; %.1f s\n", static_cast<long long>(tick),
              kWorkers, seconds);

  EXPECT_EQ(tick, kTicks);
  for (size_t v = 0; v < views.size(); ++v) {
    EXPECT_EQ(written[v], (1u << kWorkers) - 1) << names[v] << ": slots used 0x" << std::hex << written[v];
  }
  EXPECT_EQ(views[0]->stepCount(), static_cast<uint32_t>(kTicks));
  EXPECT_EQ(views[2]->stepCount(), static_cast<uint32_t>(kTicks - kPreviewRestartTick));
  // A worker numbered past its view's slots, or a search that found no route, would have logged.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();

  views.clear();
  EXPECT_TRUE(VGWaitUntil(10, [&] { return RoutingThreadCount() == routingThreadsBefore; }));
}
