/*
 * Times callables on the steady clock, reduces repeated timings to medians and prints the results.
 * InterleavedMedians runs TimeInTurn once per round, which times each side through TimeSeconds,
 * then passes each side's samples to Median. PrintFigureAgainst adds the verdict to the target
 * text and leaves the printing to PrintFigure.
 */
#include "Figures.h"

#include <algorithm>
#include <cstdio>

#include "platform/Processors.h"

namespace bench {

double TimeSeconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // After sorting, an even count averages the two middle values: 4, 1, 3, 2 gives mid = 2 and (2 +
  // 3) / 2 = 2.5.
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

std::vector<double> TimeInTurn(int round, const std::vector<std::function<void()>>& sides) {
  std::vector<double> seconds(sides.size());
  // Alternate which side goes first, so neither always runs on a cache the other warmed.
  for (size_t k = 0; k < sides.size(); ++k) {
    // With three sides, an odd round runs 2, 1, 0. Results are stored by side, not by turn, so
    // callers can compare rounds directly.
    const size_t side = round % 2 == 0 ? k : sides.size() - 1 - k;
    seconds[side] = TimeSeconds(sides[side]);
  }
  return seconds;
}

std::vector<double> InterleavedMedians(int rounds, const std::vector<std::function<void()>>& sides) {
  std::vector<std::vector<double>> times(sides.size());
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> seconds = TimeInTurn(round, sides);
    for (size_t side = 0; side < sides.size(); ++side) times[side].push_back(seconds[side]);
  }
  // With zero rounds each side's list is empty and its median comes out as 0.
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

void PrintFigure(const std::string& name, double value, const std::string& target, const std::string& extra,
                 int decimals) {
  std::printf("%s: %.*f (target: %s)%s%s\n", name.c_str(), decimals, value, target.empty() ? "none" : target.c_str(),
              extra.empty() ? "" : " ", extra.c_str());
  std::fflush(stdout);
}

void PrintFigureAgainst(const std::string& name, double value, bool met, const std::string& target,
                        const std::string& extra, int decimals) {
  PrintFigure(name, value, target + (met ? ", met" : ", NOT met"), extra, decimals);
}

int ProcessorCount() { return VGProcessorCount(); }

// Four processors still give 8 slots; twelve give 12.
int SlotCount() { return std::max(8, ProcessorCount()); }

void Register(const std::string& name, void (*body)(benchmark::State&)) {
  // The fixed single iteration keeps the library from repeating the body to find an iteration
  // count.
  benchmark::RegisterBenchmark(name.c_str(), body)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace bench
