// veinglow-boost-check FILE: times Boost's side of search_vs_boost in a program of its own, on the
// networks and searches the bench wrote to FILE (BoostCheckFile.h), with the very code the bench
// times (BoostSide.cpp, built with the same flags), so that the bench's Boost figure can be held
// against the same call made away from the bench's process: its heap, its threads, its caches,
// its other sides. For each tick of the file it writes the tick's costs into its graph, then
// times that tick's searches once, in their order, as the bench does, and checks every route
// cost against the bench's. Each tick is timed after a millisecond's rest, as the bench times
// its sides. Prints
//   boost_check: MS ms a search (median of T ticks, S searches; min-max A-B)
// and exits 1 if a route cost differs, 2 if the file cannot be read.
//
// veinglow-boost-check --follow FILE: the same, tick by tick while the bench writes the file:
// for each line "tick P" on standard input it reads the next tick from FILE, times it on
// processor P (anywhere when P is below 0), and answers with a line "tick SECONDS_A_SEARCH
// SEARCHES" (or "failed: ..."); at the end of its input it prints the line above. The bench then
// times both sides of a tick within moments of each other on one processor, so a machine that
// speeds up or slows down, or another program on that processor, weighs on both alike.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BoostCheckFile.h"
#include "BoostSide.h"

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Times one tick's searches; gives the seconds a search, or -1 after printing why it failed.
double TimeTick(bench::BoostSide& boost, const bench::CheckTick& tick, size_t tickNumber) {
  boost.writeCosts(tick.rows.data());
  std::vector<uint32_t> cost(tick.searches.size());
  // As the bench times each of its sides: after a millisecond's rest (see TimeAfterRest there).
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  for (size_t j = 0; j < tick.searches.size(); ++j) cost[j] = boost.search(tick.searches[j].from, tick.searches[j].to);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (size_t j = 0; j < tick.searches.size(); ++j) {
    if (cost[j] != tick.searches[j].cost) {
      std::printf("failed: tick %zu, route %u -> %u costs %u here, %u in the bench\n", tickNumber,
                  tick.searches[j].from, tick.searches[j].to, cost[j], tick.searches[j].cost);
      std::fflush(stdout);
      return -1.0;
    }
  }
  return tick.searches.empty() ? 0.0 : seconds / static_cast<double>(tick.searches.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bool follow = argc == 3 && std::strcmp(argv[1], "--follow") == 0;
  if (argc != 2 && !follow) {
    std::fprintf(stderr, "usage: veinglow-boost-check [--follow] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::FILE* f = std::fopen(path, "rb");
  uint32_t nodes = 0;
  if (f == nullptr || !bench::ReadCheckHeader(f, nodes) || nodes < 2) {
    std::printf("failed: %s is not a file of search_vs_boost\n", path);
    return 2;
  }
  bench::BoostSide boost(nodes);
  bench::CheckTick tick;
  std::vector<double> perSearch;
  size_t searches = 0;
  int pinned = -1;
  for (size_t k = 0;; ++k) {
    if (follow) {
      char line[64];
      if (std::fgets(line, sizeof line, stdin) == nullptr) break;
      int processor = -1;
      if (std::sscanf(line, "tick %d", &processor) == 1 && processor >= 0 && processor != pinned) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(processor, &only);
        if (sched_setaffinity(0, sizeof only, &only) == 0) pinned = processor;
      }
      std::clearerr(f);  // the bench has written the tick since the last read
    } else {
      const int next = std::fgetc(f);
      if (next == EOF) break;  // the end of the file, between two ticks
      std::ungetc(next, f);
    }
    if (!bench::ReadCheckTick(f, nodes, tick)) {
      std::printf("failed: %s ends within tick %zu\n", path, k);
      return 2;
    }
    const double seconds = TimeTick(boost, tick, k);
    if (seconds < 0) return 1;
    if (follow) {
      std::printf("tick %.9f %zu\n", seconds, tick.searches.size());
      std::fflush(stdout);
    }
    if (tick.searches.empty()) continue;
    perSearch.push_back(seconds);
    searches += tick.searches.size();
  }
  std::fclose(f);
  const auto [lo, hi] = std::minmax_element(perSearch.begin(), perSearch.end());
  std::printf("boost_check: %.4f ms a search (median of %zu ticks, %zu searches; min-max %.4f-%.4f)\n",
              Median(perSearch) * 1e3, perSearch.size(), searches, perSearch.empty() ? 0.0 : *lo * 1e3,
              perSearch.empty() ? 0.0 : *hi * 1e3);
  return 0;
}
