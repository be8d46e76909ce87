// The benchmark program: every figure is a ratio or a value the benchmark measures itself, side
// by side in one run, and printed as one line. The memory figure runs first, before the other
// benchmarks grow the heap.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Figures.h"
#include "routing/Watchdog.h"
#include "simulation/VeinGlowNode.h"

namespace bench {
void BytesPerConnection(benchmark::State& state);
void BytesPerConnection4096(benchmark::State& state);
void SearchVsBoost(benchmark::State& state);
void SteadyTick(benchmark::State& state);
void TickWorkersVsOne(benchmark::State& state);
void FrameTime(benchmark::State& state);
void DecayOfViews(benchmark::State& state);
}  // namespace bench

namespace {
// The figures are the output; the library's own table would only repeat the wall time.
class FiguresOnlyReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    std::fprintf(stderr, "%d processors on this machine\n", context.cpu_info.num_cpus);
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) std::printf("%s: failed: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  VeinGlowNode::SetProcessorCountForTesting(bench::SlotCount());
  // Networks sit idle between benchmarks for longer than a hang window; only a real stall of
  // hours would be one here.
  VeinGlowWatchdogTestSettings watchdog;
  watchdog.windowSeconds = 1.0e6;
  WatchdogSetTestSettings(watchdog);

  bench::Register("bytes_per_connection", bench::BytesPerConnection);
  bench::Register("bytes_per_connection_4096", bench::BytesPerConnection4096);
  bench::Register("search_vs_boost", bench::SearchVsBoost);
  bench::Register("steady_tick", bench::SteadyTick);
  bench::Register("tick_workers_vs_one", bench::TickWorkersVsOne);
  bench::Register("frame_ms", bench::FrameTime);
  bench::Register("decay_of_views", bench::DecayOfViews);

  benchmark::Initialize(&argc, argv);
  FiguresOnlyReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
