// Ticks per second: at the defaults with a worker per processor against one worker, and at
// three network sizes with the growth exponent fitted through them.
#include <cmath>
#include <cstdio>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "module/VeinGlowView.h"

namespace bench {
namespace {
constexpr int kRounds = 7;
}

void TickWorkersVsOne(benchmark::State& state) {
  for (auto _ : state) {
    const int all = ProcessorCount();
    StartedView view = MakeNetwork(100, true, true, all, 1);
    RunTicks(*view, 500);  // traffic and turnover reach their usual level
    constexpr int kTicks = 300;
    const std::vector<int> workers{all, 1};
    std::vector<std::vector<double>> times(2);
    for (int round = 0; round < kRounds; ++round) {
      for (size_t k = 0; k < 2; ++k) {
        const size_t side = round % 2 == 0 ? k : 1 - k;
        SetWorkers(*view, workers[side]);
        RunTicks(*view, 20);  // the new workers number themselves and warm their caches
        times[side].push_back(TimeSeconds([&] { RunTicks(*view, kTicks); }));
      }
    }
    const double allRate = kTicks / Median(times[0]);
    const double oneRate = kTicks / Median(times[1]);
    char extra[128];
    std::snprintf(extra, sizeof extra, "(%.0f ticks/s with %d workers, %.0f with 1)", allRate, all, oneRate);
    const double ratio = allRate / oneRate;
    PrintFigureAgainst("tick_workers_vs_one_100", ratio, ratio >= 1.0, ">= 1.0", extra);
  }
}

void TickGrowth(benchmark::State& state) {
  for (auto _ : state) {
    struct Size {
      int nodes, warmTicks, ticks;
    };
    const std::vector<Size> sizes{{100, 500, 200}, {300, 200, 40}, {1000, 40, 6}};
    std::vector<StartedView> views;
    for (const Size& size : sizes) {
      views.push_back(MakeNetwork(size.nodes, true, true, ProcessorCount(), 1));
      RunTicks(*views.back(), size.warmTicks);
    }
    std::vector<std::vector<double>> times(sizes.size());
    for (int round = 0; round < 5; ++round) {
      for (size_t k = 0; k < sizes.size(); ++k) {
        const size_t side = round % 2 == 0 ? k : sizes.size() - 1 - k;
        times[side].push_back(TimeSeconds([&] { RunTicks(*views[side], sizes[side].ticks); }) / sizes[side].ticks);
      }
    }
    // Least squares through (log n, log seconds per tick).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
      const double perTick = Median(times[k]);
      PrintFigure("tick_rate_" + std::to_string(sizes[k].nodes), 1.0 / perTick, "", "ticks/s", 1);
      const double x = std::log(sizes[k].nodes), y = std::log(perTick);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double n = static_cast<double>(sizes.size());
    const double exponent = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    PrintFigure("tick_growth", exponent, "", "(seconds per tick grow as nodes to this power)");
  }
}

}  // namespace bench
