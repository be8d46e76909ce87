// What every benchmark shares: the clock, medians, side-by-side timing, and the figure lines
// `name: value (target: ...)` that scripts/bench prints.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// Seconds on the monotonic clock that fn takes.
double TimeSeconds(const std::function<void()>& fn);
double Median(std::vector<double> values);

// Times every side once per round, the sides taking turns, so a machine that slows down or
// speeds up mid-run weighs on all of them alike. Returns the median seconds of each side.
std::vector<double> InterleavedMedians(int rounds, const std::vector<std::function<void()>>& sides);
// One round of that: the seconds of each side, timed once each, first to last in an even round
// and last to first in an odd one.
std::vector<double> TimeInTurn(int round, const std::vector<std::function<void()>>& sides);

// One figure line. A target of "" prints "(target: none)"; extra follows the target.
void PrintFigure(const std::string& name, double value, const std::string& target, const std::string& extra = "",
                 int decimals = 2);
// Marks the figure as short of its target in the run's summary.
void PrintFigureAgainst(const std::string& name, double value, bool met, const std::string& target,
                        const std::string& extra = "", int decimals = 2);

// The slot count every node carries in the benchmarks: enough for eight workers and for every
// processor. Fixed before the first node exists.
int SlotCount();
// The processors this process may use.
int ProcessorCount();

// Runs a benchmark body once (its figures are ratios it measures itself).
void Register(const std::string& name, void (*body)(benchmark::State&));

}  // namespace bench
