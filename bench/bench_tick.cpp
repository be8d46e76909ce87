// Ticks at steady state: each network runs until its package count has settled, then its ticks
// are timed phase by phase (the routing pass, the turnover, the decay, the rest), with the
// packages a pass routes and the processor time a tick takes; a fit through the sizes gives the
// growth. The same settled 1000-node network then times its routing pass with 1, 2, 4, 8 and
// all workers. The settled 4096-node network's passes give the bytes of cost rows they read a
// second, beside the machine's streaming read bandwidth. Besides, ticks per second at the
// defaults with a worker per processor against one.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "Reference.h"
#include "Stream.h"
#include "module/VeinGlowView.h"
#include "simulation/CostRows.h"
#include "support/ViewAccess.h"

namespace bench {
namespace {
constexpr int kRounds = 7;

// Seconds of processor time this process has used, every thread's.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Packages the next routing pass will route.
int64_t PassPackages(const VeinGlowView& view) {
  int64_t count = 0;
  for (const auto& package : view.packages()) {
    const VeinGlowNode* node = package->curNode();
    if (node != nullptr && node != package->destination()) ++count;
  }
  return count;
}

}  // namespace

namespace {
// Times the settled view's ticks and prints steady_tick_ms_N (at most `target` milliseconds when
// that is above 0); gives the mean seconds a tick.
double SteadyTicks(VeinGlowView& view, int timedTicks, const Warming& warming, const std::string& network,
                   double target = 0) {
  TickPhases sum;
  int64_t routed = 0;
  double packages = 0;
  const double cpuStart = ProcessorSeconds();
  for (int tick = 0; tick < timedTicks; ++tick) {
    routed += PassPackages(view);
    packages += static_cast<double>(view.packages().size());
    sum.add(TimedTick(view));
  }
  const double cpu = (ProcessorSeconds() - cpuStart) / timedTicks;
  const double n = timedTicks;
  char extra[700];
  std::snprintf(extra, sizeof extra,
                "(milliseconds a tick, mean of %d ticks: pass %.2f, turnover %.2f, decay %.2f, rest %.2f; %.1f packages "
                "routed a tick of %.0f under way; processor time %.2f ms a tick, %d workers; %s, %s)",
                timedTicks, sum.pass / n * 1e3, sum.turnover / n * 1e3, sum.decay / n * 1e3, sum.rest / n * 1e3,
                static_cast<double>(routed) / n, packages / n, cpu * 1e3, view.numRoutingThreads(), network.c_str(),
                Describe(warming).c_str());
  const std::string name = "steady_tick_ms_" + std::to_string(view.optimalNodeCount());
  const double ms = sum.total() / n * 1e3;
  if (target > 0) {
    char bound[32];
    std::snprintf(bound, sizeof bound, "<= %.0f", target);
    PrintFigureAgainst(name, ms, ms <= target, bound, extra, 2);
  } else {
    PrintFigure(name, ms, "", extra, 2);
  }
  return sum.total() / n;
}

// The settled view's routing pass with W workers against one: real ticks, the worker counts
// taking turns, each pass timed as the tick runs it (after the previous tick's decay), per
// package routed.
void PassSpeedups(VeinGlowView& view) {
  std::vector<int> workerCounts{1, 2, 4, 8};
  if (ProcessorCount() != 8 && ProcessorCount() > 1) workerCounts.push_back(ProcessorCount());
  std::sort(workerCounts.begin(), workerCounts.end());
  workerCounts.erase(std::unique(workerCounts.begin(), workerCounts.end()), workerCounts.end());
  constexpr int kTimedTicks = 3;

  const int32_t restore = view.numRoutingThreads();
  std::vector<std::vector<double>> perPackage(workerCounts.size());
  std::vector<double> passMs;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < workerCounts.size(); ++k) {
      const size_t side = round % 2 == 0 ? k : workerCounts.size() - 1 - k;
      SetWorkers(view, workerCounts[side]);
      RunTicks(view, 1);  // numbers the new workers
      double seconds = 0;
      int64_t routed = 0;
      for (int tick = 0; tick < kTimedTicks; ++tick) {
        routed += PassPackages(view);
        const TickPhases phases = TimedTick(view);
        seconds += phases.pass;
        if (side == 0) passMs.push_back(phases.pass * 1e3);
      }
      perPackage[side].push_back(seconds / static_cast<double>(std::max<int64_t>(routed, 1)));
    }
  }
  SetWorkers(view, restore);
  const double one = Median(perPackage[0]);
  char extra[160];
  std::snprintf(extra, sizeof extra, "(milliseconds a steady tick's pass takes with one worker; %.3f ms a package)",
                one * 1e3);
  PrintFigure("pass_ms_one_worker_1000", Median(passMs), "", extra, 1);
  for (size_t k = 1; k < workerCounts.size(); ++k) {
    const int w = workerCounts[k];
    const double speedup = one / Median(perPackage[k]);
    const std::string name = "pass_speedup_" + std::to_string(w);
    const std::string what = "(steady 1000-node passes, time per package routed)";
    if (w <= 8 && w <= ProcessorCount()) {
      char target[32];
      std::snprintf(target, sizeof target, ">= %.1f", 0.8 * w);
      PrintFigureAgainst(name, speedup, speedup >= 0.8 * w, target, what);
    } else {
      PrintFigure(name, speedup, "", w > ProcessorCount() ? "(more workers than processors)" : what);
    }
  }
}

// The bytes of cost rows the settled view's routing passes read, over the passes' time (the
// tick's package steps with their pass, as steady_tick_ms splits a tick), beside the machine's
// streaming read bandwidth on all processors, measured before and after them. The packages that
// stand on one node are routed by one search from it, which reads the row of every node it
// settles before its farthest destination, whose row it never reads; the network has no
// condemned nodes, so no search starts afresh. The nodes each search to one destination settles
// come from the bench's exact scan (Reference.h), which settles the same nodes in the same order,
// on the costs as the pass saw them, read right after the pass.
void PassBandwidth(VeinGlowView& view) {
  constexpr int kPasses = 3;
  // Four times the last-level cache of this machine in every thread's buffer, nearly 2 GB in all.
  constexpr size_t kStreamBytes = size_t{128} << 20;
  constexpr int kStreamSweeps = 4, kStreamRounds = 3;
  const int threads = ProcessorCount();
  StreamBandwidth stream = MeasureStreamBandwidth(threads, kStreamBytes, kStreamSweeps, kStreamRounds);

  const std::unordered_map<const VeinGlowNode*, int> places = NodePlaces(view);
  DenseCosts costs(view.nodes().size());
  double bytes = 0, seconds = 0, rowsRead = 0, rowsAlone = 0;
  int64_t searches = 0, sources = 0, computed = 0;
  uint32_t rowLength = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    // A tick of its own first, untimed: the stream before the first pass, and the reading of the
    // costs and the scan after the others, have pushed the network out of the caches.
    RunTicks(view, 1);
    const std::vector<Trip> trips = NextPassTrips(view);
    const TickPhases phases = TimedTick(view, [&] {
      computed += costs.readFrom(view, places);
      rowLength = view.network().costRows().numbers().size();
    });
    const std::vector<ScanSearch::Result> scanned = ScanAll(costs, view.nodes(), trips, threads);
    std::unordered_map<int, int> farthestOfSource;  // nodes settled by the search to it
    for (size_t j = 0; j < trips.size(); ++j) {
      int& farthest = farthestOfSource[trips[j].from];
      farthest = std::max(farthest, scanned[j].settled);
    }
    double relaxed = 0;
    for (const auto& [source, settled] : farthestOfSource) relaxed += settled - 1;
    for (const ScanSearch::Result& r : scanned) rowsAlone += r.settled - 1;
    rowsRead += relaxed;
    sources += static_cast<int64_t>(farthestOfSource.size());
    bytes += relaxed * rowLength * static_cast<double>(sizeof(CostRows::RowCost));
    seconds += phases.pass;
    searches += static_cast<int64_t>(trips.size());
  }

  const StreamBandwidth after = MeasureStreamBandwidth(threads, kStreamBytes, kStreamSweeps, kStreamRounds);
  stream.gbps.insert(stream.gbps.end(), after.gbps.begin(), after.gbps.end());
  const double streamGbps = Median(stream.gbps);
  const double passGbps = bytes / seconds / 1e9;
  char extra[900];
  std::snprintf(extra, sizeof extra,
                "(bytes of cost rows read by a routing pass over the pass's time, %d steady passes of %d workers, each "
                "after an untimed tick: "
                "%.0f packages a pass on %.0f nodes, one search from each node settling %.0f nodes before its "
                "farthest destination (%.2f of the rows that a search for each package would read), by the bench's exact "
                "scan on the costs the pass saw; each reads a row of %u "
                "numbers of %zu bytes: %.2f GB a pass in %.1f ms; "
                "reading those costs after each pass computed %lld that no search had; stream_gbps %.1f)",
                kPasses, view.numRoutingThreads(), static_cast<double>(searches) / kPasses,
                static_cast<double>(sources) / kPasses, rowsRead / std::max<double>(1, static_cast<double>(sources)),
                rowsRead / std::max(1.0, rowsAlone), rowLength, sizeof(CostRows::RowCost),
                bytes / kPasses / 1e9, seconds / kPasses * 1e3, static_cast<long long>(computed), streamGbps);
  PrintFigure("pass_gbps_" + std::to_string(view.optimalNodeCount()), passGbps, "", extra, 1);
  const auto [lo, hi] = std::minmax_element(stream.gbps.begin(), stream.gbps.end());
  std::snprintf(extra, sizeof extra,
                "(the machine's streaming read bandwidth on all workers: %d threads, one per processor, each summing "
                "a buffer of %zu MiB of its own %d times in 32-byte loads, all at once; median of %zu rounds, %d "
                "before and %d after the passes of pass_gbps, min-max %.1f-%.1f)",
                stream.threads, stream.bytesPerThread >> 20, stream.sweeps, stream.gbps.size(), kStreamRounds,
                kStreamRounds, *lo, *hi);
  PrintFigure("stream_gbps", streamGbps, "", extra, 1);
}

}  // namespace

void SteadyTick(benchmark::State& state) {
  for (auto _ : state) {
    struct Size {
      int nodes;
      WarmingBounds warming;
      int timedTicks;
    };
    const std::vector<Size> sizes{{100, {500, 60.0}, 500}, {1000, {1000, 240.0}, 40}};
    std::vector<int> nodes;
    std::vector<double> perTick;
    for (const Size& size : sizes) {
      StartedView view = MakeNetwork(size.nodes, true, true, ProcessorCount(), 1);
      const Warming warming = WarmUntilSettled(*view, size.warming);
      nodes.push_back(size.nodes);
      perTick.push_back(SteadyTicks(*view, size.timedTicks, warming, "turnover and the package of death on"));
      if (size.nodes == 1000) PassSpeedups(*view);
    }
    {
      // Shared with the search figures, which need every node live.
      SharedNetwork& large = LargeNetwork();
      SetWorkers(*large.view, ProcessorCount());
      RunTicks(*large.view, 1);  // numbers the new workers
      nodes.push_back(kLargeNodes);
      perTick.push_back(SteadyTicks(*large.view, 10, large.warming, "no turnover", 130.0));
      PassBandwidth(*large.view);
      ReleaseLargeNetwork();
    }
    // Least squares through (log n, log seconds per tick).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
      PrintFigure("tick_rate_" + std::to_string(nodes[k]), 1.0 / perTick[k], "", "ticks/s at steady state", 2);
      const double x = std::log(nodes[k]), y = std::log(perTick[k]);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double n = static_cast<double>(nodes.size());
    const double exponent = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    PrintFigure("tick_growth", exponent, "", "(seconds per steady tick grow as nodes to this power, 100 to 4096)");
  }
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
    PrintFigureAgainst("tick_workers_vs_one_100", ratio, ratio >= 1.1, ">= 1.1", extra);
  }
}

}  // namespace bench
