// Several views in one process, as -fullscreen makes one per monitor: each view's network keeps
// its own busy connections, so one view's decay costs what it costs alone. A 500-node view's decay
// is timed in real ticks once it has settled: alone; with four more settled 500-node views alive
// in the process, which a decay that walked every view's busy connections would pay for; and with
// those four ticking in turn beside it, as views do under one main loop, where their ticks also
// push the timed view's connections out of the caches.
#include <cstdio>
#include <memory>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "module/VeinGlowView.h"

namespace bench {
namespace {
constexpr int kNodes = 500;
constexpr int kOtherViews = 4;
constexpr int kTimedTicks = 300;
const WarmingBounds kWarming{700, 60.0};

// The median milliseconds of the view's decay over kTimedTicks real ticks; the others, if any,
// tick once after each of its ticks.
double DecayMilliseconds(VeinGlowView& view, const std::vector<StartedView>& others) {
  std::vector<double> decay;
  for (int tick = 0; tick < kTimedTicks; ++tick) {
    decay.push_back(TimedTick(view).decay * 1e3);
    for (const StartedView& other : others) RunTicks(*other, 1);
  }
  return Median(decay);
}
}  // namespace

void DecayOfViews(benchmark::State& state) {
  for (auto _ : state) {
    const int workers = ProcessorCount();
    StartedView timed = MakeNetwork(kNodes, true, true, workers, 1);
    const Warming warming = WarmUntilSettled(*timed, kWarming);
    const double alone = DecayMilliseconds(*timed, {});
    const size_t busyAlone = timed->network().busyConnections().size();

    std::vector<StartedView> others;
    size_t busyOthers = 0;
    for (int k = 0; k < kOtherViews; ++k) {
      others.push_back(MakeNetwork(kNodes, true, true, workers, 2 + static_cast<unsigned>(k)));
      WarmUntilSettled(*others.back(), kWarming);
      busyOthers += others.back()->network().busyConnections().size();
    }
    const double amongFive = DecayMilliseconds(*timed, {});
    const size_t busyAmongFive = timed->network().busyConnections().size();
    const double amongFiveTicking = DecayMilliseconds(*timed, others);

    char extra[300];
    std::snprintf(extra, sizeof extra,
                  "(median of %d real ticks of one view of %d nodes, settled, alone: %zu busy connections; %s)",
                  kTimedTicks, kNodes, busyAlone, Describe(warming).c_str());
    PrintFigure("decay_ms_500_alone", alone, "", extra, 3);
    std::snprintf(extra, sizeof extra,
                  "(the same view, %zu busy connections, with %d more settled views of %d nodes alive in the "
                  "process, %zu busy connections among them)",
                  busyAmongFive, kOtherViews, kNodes, busyOthers);
    PrintFigure("decay_ms_500_of_5", amongFive, "", extra, 3);
    const double ratio = amongFive / alone;
    PrintFigureAgainst("decay_500_of_5_vs_alone", ratio, ratio <= 1.1, "<= 1.1",
                       "(one view's decay among five against alone)");
    PrintFigure("decay_ms_500_of_5_ticking", amongFiveTicking, "",
                "(the same with the other four ticking in turn between its ticks, whose work pushes its "
                "connections out of the caches)",
                3);
  }
}

}  // namespace bench
