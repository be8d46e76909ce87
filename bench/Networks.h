// Networks for the benchmarks, built by the same scenario code the tests use, and the one way
// the benchmarks change a running view's number of routing workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Scenario.h"

namespace bench {

// A started, seeded view of n nodes with the given number of workers (never more than the
// nodes' slots).
StartedView MakeNetwork(int32_t numNodes, bool turnover, bool death, int32_t workers, unsigned seed);

// Ends the view's workers and starts `workers` new ones, numbered afresh; the network stays.
void SetWorkers(VeinGlowView& view, int32_t workers);

// Connections of the complete graph over the view's live and condemned nodes.
int64_t ConnectionCount(VeinGlowView& view);

// A route to find, as indices into the view's live nodes.
struct Trip {
  int from;
  int to;
};

// The routes the next tick's routing pass will search, in the order it hands them out: every
// package that stands on a node other than its destination.
std::vector<Trip> NextPassTrips(VeinGlowView& view);

// How a network was brought to steady state.
struct Warming {
  int64_t ticks = 0;
  double seconds = 0;
  double packages = 0;        // packages under way, mean over the last stretch of ticks
  double packagesBefore = 0;  // the same over the stretch before it
  bool settled = false;
};
// Ticks of one stretch.
constexpr int kWarmingStretch = 100;
// How long to warm: at least minTicks, at most capSeconds.
struct WarmingBounds {
  int64_t minTicks;
  double capSeconds;
};
// Runs ticks until the mean package count of the last stretch is within 3 % of the stretch's
// before it and at least minTicks have run (looked at every stretch), or until capSeconds are up
// (looked at every tick).
Warming WarmUntilSettled(VeinGlowView& view, const WarmingBounds& bounds);
// "warmed N ticks in S s, settled: a mean of P packages under way over its last 100 ticks
// against Q over the 100 before"
std::string Describe(const Warming& warming);

// One tick's seconds, phase by phase.
struct TickPhases {
  double pass = 0, turnover = 0, decay = 0, rest = 0;
  double total() const { return pass + turnover + decay + rest; }
  void add(const TickPhases& o) {
    pass += o.pass;
    turnover += o.turnover;
    decay += o.decay;
    rest += o.rest;
  }
};
// One tick made of the view's own phases, in the order and under the conditions of step(), each
// timed: the package steps with the routing pass, the turnover, the decay, and the rest (the
// statistics, the births and the tick counter). afterPass, when given, runs right after the
// routing pass, untimed, while the costs stand as the pass saw them.
TickPhases TimedTick(VeinGlowView& view, const std::function<void()>& afterPass = nullptr);

// The 4096-node network that the search and the tick figures share, since warming one takes
// minutes: no turnover, a worker for every slot but one (for a thread that times searches),
// warmed on first use.
struct SharedNetwork {
  StartedView view;
  Warming warming;
};
SharedNetwork& LargeNetwork();
void ReleaseLargeNetwork();
constexpr int kLargeNodes = 4096;

}  // namespace bench
