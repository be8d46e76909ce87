/*
 * Sets up the networks that the benchmarks measure, brings them to a steady load and times single
 * ticks phase by phase. A network is built and started, then ticked until the number of packages
 * under way levels off, and the resulting Warming travels with it so that a report can say how
 * steady it was. One large network is kept at file scope and shared between callers, because
 * warming it is slow.
 */
#include "Networks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "Figures.h"
#include "support/ViewAccess.h"

namespace bench {

StartedView MakeNetwork(int32_t numNodes, bool turnover, bool death, int32_t workers, unsigned seed) {
  ScenarioSettings settings;
  settings.numNodes = numNodes;
  settings.turnover = turnover;
  settings.death = death;
  settings.seed = seed;
  settings.workers = workers;
  return MakeStartedView(settings);
}

void SetWorkers(VeinGlowView& view, int32_t workers) {
  // The threads stop before the count changes, and the start that follows finds the new value.
  VeinGlowViewTestAccess::stopRoutingThreads(view);
  VeinGlowViewTestAccess::numRoutingThreads(view) = workers;
  VeinGlowViewTestAccess::startRoutingThreads(view);
}

int64_t ConnectionCount(VeinGlowView& view) {
  int64_t ends = 0;
  for (const auto& entry : view.nodeConnectionDict()) ends += static_cast<int64_t>(entry.second.size());
  // Each connection is listed under both of its nodes: three nodes all joined to one another give
  // 6 ends, so 3 connections.
  return ends / 2;
}

std::vector<Trip> NextPassTrips(VeinGlowView& view) {
  std::unordered_map<const VeinGlowNode*, int> index;
  const VeinGlowNodeList& nodes = view.nodes();
  // A trip names its ends by their position in view.nodes(), so the trips hold only while that
  // list keeps its order.
  for (size_t k = 0; k < nodes.size(); ++k) index[nodes[k].get()] = static_cast<int>(k);
  std::vector<Trip> trips;
  // The tick walks the set in its order and pushes each package that stays on the way.
  for (const auto& package : view.packages()) {
    const VeinGlowNode* node = package->curNode();
    if (node == nullptr || node == package->destination()) continue;
    auto from = index.find(node);
    auto to = index.find(package->destination());
    if (from == index.end() || to == index.end()) continue;  // a condemned end: not a plain trip
    trips.push_back(Trip{from->second, to->second});
  }
  return trips;
}

// Compares the mean package count of the last stretch with that of the stretch before it. Settling
// ends the run only at a whole number of stretches and after minTicks, whereas the time cap can
// end it at any tick, so settled describes the last tick run and may be true even when the cap
// ended it.
Warming WarmUntilSettled(VeinGlowView& view, const WarmingBounds& bounds) {
  Warming warming;
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> counts;  // packages under way after each tick
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t k = from; k < to; ++k) sum += counts[k];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
  };
  const size_t stretch = kWarmingStretch;
  // The time is looked at after every tick: a stretch of large ticks takes minutes.
  RunTicks(view, std::numeric_limits<int64_t>::max(), [&](int64_t) {
    counts.push_back(static_cast<double>(view.packages().size()));
    const size_t n = counts.size();
    warming.ticks = static_cast<int64_t>(n);
    warming.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Until a full stretch has run, the mean covers all ticks so far; the test also keeps the
    // unsigned subtraction from wrapping.
    warming.packages = mean(n > stretch ? n - stretch : 0, n);
    if (n >= 2 * stretch) {
      warming.packagesBefore = mean(n - 2 * stretch, n - stretch);
      // After a mean of 5000 packages, anything from 4850 to 5150 counts as settled.
      warming.settled = std::fabs(warming.packages - warming.packagesBefore) <= 0.03 * warming.packagesBefore;
      if (n % stretch == 0 && warming.settled && warming.ticks >= bounds.minTicks) return false;
    }
    return warming.seconds < bounds.capSeconds;
  });
  return warming;
}

std::string Describe(const Warming& warming) {
  char text[256];
  // A run shorter than one stretch reports its own tick count as the length of the last mean.
  std::snprintf(text, sizeof text, "warmed %lld ticks in %.0f s, %s: a mean of %.0f packages under way over its last %d ticks against "
                "%.0f over the %d before",
                static_cast<long long>(warming.ticks), warming.seconds,
                warming.settled ? "settled" : "NOT settled when its time ran out", warming.packages,
                static_cast<int>(std::min<int64_t>(warming.ticks, kWarmingStretch)), warming.packagesBefore,
                kWarmingStretch);
  return text;
}

namespace {
std::unique_ptr<SharedNetwork> gLargeNetwork;
// Warming the large network takes most of the run's time. Its package count settles only after
// about 1100 ticks, at some 5000 packages (about 6100 and falling at tick 663): at least 1200
// ticks, and time enough for them at two ticks a second on a busy machine.
constexpr WarmingBounds kLargeWarming{1200, 1800.0};
}  // namespace

// The first call builds and warms the network, and later calls return the same one with whatever
// state its users left it in. ReleaseLargeNetwork ends the life of every reference handed out, and
// a call after it warms a new network.
SharedNetwork& LargeNetwork() {
  if (!gLargeNetwork) {
    StartedView view = MakeNetwork(kLargeNodes, false, false, SlotCount() - 1, 7);
    const Warming warming = WarmUntilSettled(*view, kLargeWarming);
    gLargeNetwork = std::make_unique<SharedNetwork>(SharedNetwork{std::move(view), warming});
  }
  return *gLargeNetwork;
}

void ReleaseLargeNetwork() { gLargeNetwork.reset(); }

// Runs one tick by calling its steps directly, with a clock reading between them. The time
// afterPass takes, from passEnd to t2, falls in none of the phases, so a caller can inspect the
// view there without distorting the figures.
TickPhases TimedTick(VeinGlowView& view, const std::function<void()>& afterPass) {
  TickPhases phases;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  const auto t0 = Clock::now();
  view.decayStats();
  const auto t1 = Clock::now();
  view.stepPackages();
  const auto passEnd = Clock::now();
  if (afterPass) afterPass();
  const auto t2 = Clock::now();
  if (view.createDestroyNodes()) {
    view.destroyNodes();
    view.createNodes();
  }
  const auto t3 = Clock::now();
  view.degradeConnections();
  const auto t4 = Clock::now();
  view.generatePackages();
  // The step counter is advanced by hand, once the packages of this tick have been generated.
  ++VeinGlowViewTestAccess::step(view);
  const auto t5 = Clock::now();
  phases.pass = seconds(t1, passEnd);
  phases.turnover = seconds(t2, t3);
  phases.decay = seconds(t3, t4);
  // The rest is two separate spans, decayStats at the start and package generation at the end.
  phases.rest = seconds(t0, t1) + seconds(t4, t5);
  return phases;
}

}  // namespace bench
