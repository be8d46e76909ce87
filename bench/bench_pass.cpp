// One routing pass of 128 packages over 1000 nodes, with W workers against one: the same network,
// the same packages, the worker counts taking turns.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "module/VeinGlowView.h"
#include "routing/VeinGlowSafeQueue.h"
#include "simulation/VeinGlowPackage.h"

namespace bench {
namespace {

constexpr int kNodes = 1000;
constexpr int kPackages = 128;
constexpr int kRounds = 7;
constexpr int kTimedPasses = 2;

struct Trip {
  int from;
  int to;
};

// Routes one package per trip in one pass, as a tick does, then takes the packages off their
// connections again so the next pass starts from the same network.
void RoutingPass(VeinGlowView& view, const std::vector<Trip>& trips) {
  const VeinGlowNodeList& nodes = view.nodes();
  std::vector<std::shared_ptr<VeinGlowPackage>> packages;
  packages.reserve(trips.size());
  for (const Trip& trip : trips) {
    packages.push_back(std::make_shared<VeinGlowPackage>(nodes[trip.from], nodes[trip.to].get(), view.stepCount()));
  }
  VeinGlowSafeQueue& queue = *view.packagesToRoute();
  for (const auto& package : packages) queue.push(package);
  queue.waitForCompletion();
  queue.reset();
  for (const auto& package : packages) package->setConnection(nullptr, false);
}

}  // namespace

void PassSpeedup(benchmark::State& state) {
  for (auto _ : state) {
    StartedView view = MakeNetwork(kNodes, false, false, 1, 3);
    RunTicks(*view, 30);  // traffic shapes the weights

    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, kNodes - 1);
    std::vector<Trip> trips;
    while (static_cast<int>(trips.size()) < kPackages) {
      Trip t{pick(rng), pick(rng)};
      if (t.from != t.to) trips.push_back(t);
    }

    std::vector<int> workerCounts{1, 2, 4, 8};
    if (ProcessorCount() != 8 && ProcessorCount() > 1) workerCounts.push_back(ProcessorCount());
    std::sort(workerCounts.begin(), workerCounts.end());
    workerCounts.erase(std::unique(workerCounts.begin(), workerCounts.end()), workerCounts.end());

    std::vector<std::vector<double>> times(workerCounts.size());
    for (int round = 0; round < kRounds; ++round) {
      for (size_t k = 0; k < workerCounts.size(); ++k) {
        const size_t side = round % 2 == 0 ? k : workerCounts.size() - 1 - k;
        SetWorkers(*view, workerCounts[side]);
        RoutingPass(*view, trips);  // numbers the new workers and fills the cost caches
        times[side].push_back(TimeSeconds([&] {
          for (int pass = 0; pass < kTimedPasses; ++pass) RoutingPass(*view, trips);
        }));
      }
    }
    const double one = Median(times[0]);
    PrintFigure("pass_ms_one_worker_1000", one / kTimedPasses * 1000.0, "", "(milliseconds a pass)", 1);
    for (size_t k = 1; k < workerCounts.size(); ++k) {
      const int w = workerCounts[k];
      const double speedup = one / Median(times[k]);
      const std::string name = "pass_speedup_" + std::to_string(w);
      if (w <= 8 && w <= ProcessorCount()) {
        char target[32];
        std::snprintf(target, sizeof target, ">= %.1f", 0.8 * w);
        PrintFigureAgainst(name, speedup, speedup >= 0.8 * w, target);
      } else {
        PrintFigure(name, speedup, "", w > ProcessorCount() ? "(more workers than processors)" : "(beyond 8 workers)");
      }
    }
  }
}

}  // namespace bench
