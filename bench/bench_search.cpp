// The route search against two exact references over the same network and the same costs, in
// the same thread: Boost's Dijkstra in the form its documentation gives for this case
// (BoostSide.h) and a plain scan over a dense row of costs per node (Reference.h). The searches
// are the ones a routing pass meets: the packages of the next pass, timed first right after a
// real tick of a settled network (its decay has just cleared the cost caches), then again with
// every cost cached. Every search is checked: the same route cost on all three sides, and the
// scan, which breaks ties as the search does, gives the same first hop.
//
// Boost's side is held against veinglow-boost-check, the same code in a program of its own: the
// bench writes each tick's costs and searches to a file in its build folder, and the check,
// started beside the bench, times the same searches on the same costs right after the bench has
// timed them, on the same processor, each side after a millisecond's rest. The two must agree
// within 5 %, or the ratio to Boost says more about the bench's process than about the search.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "BoostCheckFile.h"
#include "BoostSide.h"
#include "Figures.h"
#include "Networks.h"
#include "Reference.h"
#include "module/VeinGlowView.h"
#include "routing/RouteSearch.h"
#include "routing/RoutingSlots.h"

extern char** environ;

namespace bench {
namespace {

// veinglow-boost-check --follow FILE, started beside the bench: each call of timeNextTick tells
// it that FILE holds one more tick and waits for its answer, the seconds a search of that tick
// took there.
class BoostCheckProcess {
 public:
  BoostCheckProcess(const std::string& program, const std::string& file) {
    // A check that has ended shows in its missing answer, not in a signal that ends the bench.
    std::signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::string follow = "--follow";
    std::string fileArg = file;
    std::string programArg = program;
    char* argv[] = {programArg.data(), follow.data(), fileArg.data(), nullptr};
    const int spawned = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
      mPid = -1;
      close(toChild[1]);
      close(fromChild[0]);
      mError = "cannot start " + program;
      return;
    }
    mTo = fdopen(toChild[1], "w");
    mFrom = fdopen(fromChild[0], "r");
  }
  ~BoostCheckProcess() { finish(); }

  bool ok() const { return mError.empty() && mTo != nullptr && mFrom != nullptr; }
  const std::string& error() const { return mError; }

  // The seconds a search took in the check on the tick just written, timed on the given
  // processor (none when below 0), or -1 (see error()).
  double timeNextTick(int processor) {
    if (!ok()) return -1.0;
    std::fprintf(mTo, "tick %d\n", processor);
    std::fflush(mTo);
    char line[512];
    if (std::fgets(line, sizeof line, mFrom) == nullptr) {
      mError = "the check ended without an answer";
      return -1.0;
    }
    double seconds = 0;
    unsigned long count = 0;
    if (std::sscanf(line, "tick %lf %lu", &seconds, &count) != 2) {
      mError = line;
      while (!mError.empty() && mError.back() == '\n') mError.pop_back();
      return -1.0;
    }
    return seconds;
  }

  // Ends the check; gives its closing line.
  std::string finish() {
    std::string last;
    if (mTo != nullptr) {
      std::fclose(mTo);
      mTo = nullptr;
    }
    if (mFrom != nullptr) {
      char line[512];
      while (std::fgets(line, sizeof line, mFrom) != nullptr) last = line;
      std::fclose(mFrom);
      mFrom = nullptr;
    }
    if (mPid > 0) {
      int status = 0;
      waitpid(mPid, &status, 0);
      mPid = -1;
    }
    while (!last.empty() && last.back() == '\n') last.pop_back();
    return last;
  }

 private:
  pid_t mPid = -1;
  std::FILE* mTo = nullptr;
  std::FILE* mFrom = nullptr;
  std::string mError;
};

// Seconds that fn takes, timed once the thread has slept for a millisecond. On a processor that
// another program shares, a thread that has just woken runs its first slice at once, while one
// that has run for a while takes turns with the other: every side of the comparison, and the
// check's side (bench/check), starts alike.
double TimeAfterRest(const std::function<void()>& fn) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return TimeSeconds(fn);
}

// TimeInTurn, each side timed after a rest.
std::vector<double> TimeInTurnAfterRest(int round, const std::vector<std::function<void()>>& sides) {
  std::vector<double> seconds(sides.size());
  for (size_t k = 0; k < sides.size(); ++k) {
    const size_t side = round % 2 == 0 ? k : sides.size() - 1 - k;
    seconds[side] = TimeAfterRest(sides[side]);
  }
  return seconds;
}

struct SearchSize {
  int nodes;
  size_t searchesPerTick;  // the first this many searches of each pass are timed
  int ticks;               // rounds: one real tick each
  double target;           // search_vs_boost_N at most this
};

struct Outcome {
  uint32_t cost = 0;
  const void* hop = nullptr;
};

[[noreturn]] void FailCheck(int numNodes, const Trip& trip, const std::string& what) {
  std::printf("search_vs_boost_%d: FAILED: route %d -> %d: %s\n", numNodes, trip.from, trip.to, what.c_str());
  std::fflush(stdout);
  std::_Exit(1);  // workers are still running; no orderly end is needed to fail loudly
}

std::string CheckFilePath(int nodes) {
  return std::string(VEINGLOW_BUILD_DIR) + "/bench/search_vs_boost_" + std::to_string(nodes) + ".bin";
}

// The view has no turnover (every node is live, so the references see the graph the search sees)
// and a free slot for the timing thread.
void CompareAt(VeinGlowView& view, const Warming& warming, const SearchSize& size) {
  const VeinGlowNodeList& nodes = view.nodes();
  const std::unordered_map<const VeinGlowNode*, int> places = NodePlaces(view);

  DenseCosts rows(nodes.size());
  ScanSearch scan(rows, nodes);
  BoostSide boost(nodes.size());

  const std::string checkPath = CheckFilePath(size.nodes);
  std::FILE* checkFile = std::fopen(checkPath.c_str(), "wb");
  std::string checkError;
  if (checkFile == nullptr || !WriteCheckHeader(checkFile, static_cast<uint32_t>(nodes.size())) ||
      std::fflush(checkFile) != 0) {
    checkError = "cannot write " + checkPath;
  }
  BoostCheckProcess check(std::string(VEINGLOW_BUILD_DIR) + "/bench/veinglow-boost-check", checkPath);
  if (checkError.empty() && !check.ok()) checkError = check.error();

  std::vector<double> coldVsBoost, warmVsBoost, coldVsScan, warmVsScan, oursCold, oursWarm, boostTime, scanTime;
  std::vector<double> checkTime, boostVsCheck;
  size_t searches = 0, passTotal = 0;
  int processor = -1;
  std::thread([&] {
    // The timing thread stays on the processor it starts on, and the check times its side there
    // too, while this thread waits for it: a processor that another program shares for a while
    // weighs on both sides alike.
    processor = sched_getcpu();
    cpu_set_t only;
    CPU_ZERO(&only);
    if (processor >= 0) CPU_SET(processor, &only);
    if (processor < 0 || pthread_setaffinity_np(pthread_self(), sizeof only, &only) != 0) processor = -1;
    const int32_t slot = NodeGetThreadID(&view.network());
    // One scratch for every search of this thread, as a routing worker keeps.
    RouteSearch search;
    for (int tick = 0; tick < size.ticks; ++tick) {
      RunTicks(view, 1);
      std::vector<Trip> trips = NextPassTrips(view);
      passTotal += trips.size();
      if (trips.size() > size.searchesPerTick) trips.resize(size.searchesPerTick);
      if (trips.empty()) continue;
      searches += trips.size();
      std::vector<Outcome> cold(trips.size()), warm(trips.size());
      std::vector<uint32_t> boostCost(trips.size());
      std::vector<ScanSearch::Result> scanned(trips.size());
      auto ours = [&](std::vector<Outcome>& out) {
        return [&] {
          for (size_t j = 0; j < trips.size(); ++j) {
            VeinGlowNode* to = nodes[trips[j].to].get();
            out[j].hop = search.searchConnectionFrom(view.network(), nodes[trips[j].from].get(), to);
            out[j].cost = to->slot(slot).cost;
          }
        };
      };
      auto boostSide = [&] {
        for (size_t j = 0; j < trips.size(); ++j) {
          boostCost[j] = boost.search(static_cast<uint32_t>(trips[j].from), static_cast<uint32_t>(trips[j].to));
        }
      };
      auto reference = [&] {
        for (size_t j = 0; j < trips.size(); ++j) scanned[j] = scan.run(trips[j].from, trips[j].to);
      };

      // First, in the state the tick left: as the pass would meet it.
      const double cold_s = TimeAfterRest(ours(cold));
      // The references get the costs as they stand (this computes the rest of them).
      rows.readFrom(view, places);
      boost.writeCosts(rows.data());
      const std::vector<double> t = TimeInTurnAfterRest(tick, {ours(warm), boostSide, reference});

      for (size_t j = 0; j < trips.size(); ++j) {
        const Trip& trip = trips[j];
        if (cold[j].cost != scanned[j].cost || warm[j].cost != scanned[j].cost || boostCost[j] != scanned[j].cost) {
          FailCheck(size.nodes, trip,
                    "route costs differ: search " + std::to_string(cold[j].cost) + " (warm " +
                        std::to_string(warm[j].cost) + "), Boost " + std::to_string(boostCost[j]) + ", scan " +
                        std::to_string(scanned[j].cost));
        }
        const auto* hop = static_cast<const VeinGlowConnection*>(cold[j].hop);
        if (hop == nullptr || cold[j].hop != warm[j].hop || !hop->containsNode(nodes[trip.from].get()) ||
            !hop->containsNode(nodes[scanned[j].firstHop].get())) {
          FailCheck(size.nodes, trip, "the search's first hop is not the scan's (node " +
                                          std::to_string(scanned[j].firstHop) + ")");
        }
      }
      const double n = static_cast<double>(trips.size());
      // The same searches on the same costs in the check, right away.
      if (checkError.empty()) {
        std::vector<CheckSearch> written;
        for (size_t j = 0; j < trips.size(); ++j) {
          written.push_back(CheckSearch{static_cast<uint32_t>(trips[j].from), static_cast<uint32_t>(trips[j].to),
                                        boostCost[j]});
        }
        if (!WriteCheckTick(checkFile, written, rows.data(), rows.count() * rows.count()) ||
            std::fflush(checkFile) != 0) {
          checkError = "cannot write " + checkPath;
        } else {
          const double there = check.timeNextTick(processor);
          if (there < 0) {
            checkError = check.error();
          } else {
            checkTime.push_back(there);
            boostVsCheck.push_back(t[1] / n / there);
          }
        }
      }
      oursCold.push_back(cold_s / n);
      oursWarm.push_back(t[0] / n);
      boostTime.push_back(t[1] / n);
      scanTime.push_back(t[2] / n);
      coldVsBoost.push_back(cold_s / t[1]);
      warmVsBoost.push_back(t[0] / t[1]);
      coldVsScan.push_back(cold_s / t[2]);
      warmVsScan.push_back(t[0] / t[2]);
    }
  }).join();
  if (checkFile != nullptr) std::fclose(checkFile);
  const std::string checkLine = check.finish();

  const std::string n = std::to_string(size.nodes);
  const int timedTicks = static_cast<int>(oursCold.size());
  char what[900];
  std::snprintf(what, sizeof what,
                "(median over %d real ticks of the first %zu searches of the next pass, in its order, on one thread, "
                "timed right after the tick: %.1f searches a tick of %.1f in the pass; %.3f ms a search, Boost %.4f "
                "here and %.4f in veinglow-boost-check; network of %d nodes without turnover, %s)",
                timedTicks, size.searchesPerTick, static_cast<double>(searches) / timedTicks,
                static_cast<double>(passTotal) / size.ticks, Median(oursCold) * 1e3, Median(boostTime) * 1e3,
                Median(checkTime) * 1e3, size.nodes, Describe(warming).c_str());
  const double cold = Median(coldVsBoost);
  char bound[32];
  std::snprintf(bound, sizeof bound, "<= %.1f", size.target);
  // Three decimals: the ratio may lie close to its bound.
  PrintFigureAgainst("search_vs_boost_" + n, cold, cold <= size.target, bound, what, 3);
  std::snprintf(what, sizeof what, "(the same searches once more, every cost cached: %.3f ms a search)",
                Median(oursWarm) * 1e3);
  PrintFigure("search_vs_boost_warm_" + n, Median(warmVsBoost), "", what, 3);
  std::snprintf(what, sizeof what, "(from the tick's state, as search_vs_boost_%d; the scan %.3f ms a search)",
                size.nodes, Median(scanTime) * 1e3);
  PrintFigure("search_vs_scan_" + n, Median(coldVsScan), "", what, 3);
  PrintFigure("search_vs_scan_warm_" + n, Median(warmVsScan), "", "(every cost cached)", 3);
  if (!checkError.empty()) {
    std::printf("boost_check_%s: failed: %s\n", n.c_str(), checkError.c_str());
    std::fflush(stdout);
    return;
  }
  const double ratio = Median(boostVsCheck);
  std::snprintf(what, sizeof what,
                "(Boost's side here against the same code, BoostSide.cpp with the same flags, in veinglow-boost-check, "
                "a program of its own: after each timed tick the check read that tick's costs and searches from %s, "
                "wrote the costs into its own graph and timed the same searches once, in the same order, right after "
                "the bench had (%.1f a tick), on the same processor (%s), each side after a millisecond's rest; "
                "median over %zu ticks of the bench's "
                "seconds a search over the check's: %.4f ms here, %.4f there; the check's own summary: %s)",
                checkPath.c_str(), static_cast<double>(searches) / std::max<double>(1, timedTicks),
                processor >= 0 ? std::to_string(processor).c_str() : "wherever each was", boostVsCheck.size(),
                Median(boostTime) * 1e3, Median(checkTime) * 1e3, checkLine.c_str());
  PrintFigureAgainst("boost_check_" + n, ratio, ratio >= 0.95 && ratio <= 1.05, "0.95 to 1.05", what, 3);
}

}  // namespace

void SearchVsBoost(benchmark::State& state) {
  for (auto _ : state) {
    // A small pass takes well under a millisecond, where one slice of another program on the same
    // processor weighs heavily: small networks take many more ticks, which cost them little.
    struct Own {
      SearchSize size;
      WarmingBounds warming;
    };
    for (const Own& own : {Own{{100, 1000, 201, 0.5}, {500, 60.0}}, Own{{300, 1000, 61, 0.5}, {500, 90.0}},
                           Own{{1000, 400, 15, 0.3}, {1000, 180.0}}}) {
      // One worker fewer than slots: the timing thread numbers itself into the last slot.
      StartedView view = MakeNetwork(own.size.nodes, false, false, SlotCount() - 1, 7);
      const Warming warming = WarmUntilSettled(*view, own.warming);
      CompareAt(*view, warming, own.size);
    }
    // A search there takes milliseconds, Boost's more than ten: the first searches of each pass
    // only, over ticks enough for the check's ratio to settle within a few percent.
    SharedNetwork& large = LargeNetwork();
    CompareAt(*large.view, large.warming, SearchSize{kLargeNodes, 32, 15, 0.3});
  }
}

}  // namespace bench
