// A routing pass that stalls in a running view, with the product's own watchdog window (30 s),
// sampler and report: the process writes the hang report with every thread's stack and aborts.
// One slow test (about 45 s, most of it asleep); it runs beside the others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "module/VeinGlowView.h"
#include "support/ChildProcess.h"
#include "support/ProcessState.h"
#include "support/SafeQueueAccess.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kReportName = "VeinGlow watchdog timeout sample.txt";
const char* kStalledLine = "routing stalled with packages waiting: ";

std::atomic<int> gFrozenWorkers{0};

// A routing worker that takes this signal stops where it stands, for good.
void FreezeWorker(int) {
  gFrozenWorkers.fetch_add(1);
  for (;;) pause();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// In the child: a started view whose routing workers are all frozen, then a tick, whose routing
// pass can never complete. Exits (at once, the view left as it is) only when something went wrong.
int StallARoutingPass(const fs::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ScenarioSettings settings;
  settings.seed = 17;
  StartedView view = MakeStartedView(settings);  // the queue, and with it the watchdog's window, starts here
  const int workers = VeinGlowViewTestAccess::numRoutingThreads(*view);
  // Packages born outside a tick stand on their sources: the next pass must route them.
  while (VeinGlowViewTestAccess::packages(*view).size() == 0) view->generatePackages();
  const size_t waiting = VeinGlowViewTestAccess::packages(*view).size();

  // A worker frozen while it holds the queue's lock (on its way into its first wait) would stall
  // the tick before it pushes anything: every worker is asleep, its lock given up, first.
  VeinGlowSafeQueue& queue = *view->packagesToRoute();
  const auto asleepBy = Clock::now() + std::chrono::seconds(10);
  while (VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) < workers) {
    if (Clock::now() > asleepBy) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  struct sigaction freeze = {};
  freeze.sa_handler = FreezeWorker;
  sigaction(SIGUSR1, &freeze, nullptr);
  // Every worker, once it has named itself; a listing may miss one, so list until all are frozen.
  std::set<pid_t> signalled;
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (gFrozenWorkers.load() < workers) {
    if (Clock::now() > giveUp) _exit(2);
    for (const VGThreadInfo& thread : VGThreadsOf(getpid())) {
      if (thread.name == "VeinGlow route" && signalled.insert(thread.id).second) {
        syscall(SYS_tgkill, getpid(), thread.id, SIGUSR1);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fprintf(stderr, "%s%zu\n", kStalledLine, waiting);
  view->step();  // pushes the waiting packages and waits for ever
  _exit(4);  // the view cannot be stopped with its workers frozen
}
}  // namespace

TEST(HangReport, AStalledRoutingPassEndsInTheSampledReportAndAnAbortWithinTheWindow) {
  std::string pattern = testing::TempDir() + "veinglow-hang-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path home = pattern;

  VGChildProcess child([&] { return StallARoutingPass(home); });
  std::optional<Clock::time_point> stalled, reporting, done;
  std::optional<int> status;
  const auto giveUp = Clock::now() + std::chrono::seconds(150);
  while (!status && Clock::now() < giveUp) {
    status = child.waitFor(0.02);
    const std::string errors = child.errors();
    const auto now = Clock::now();
    if (!stalled && errors.find(kStalledLine) != std::string::npos) stalled = now;
    if (!reporting && errors.find("Watchdog timed out, getting sample...") != std::string::npos) reporting = now;
    if (!done && errors.find("Done, exiting") != std::string::npos) done = now;
  }
  const auto ended = Clock::now();
  const std::string errors = child.errors();
  ASSERT_TRUE(status.has_value()) << "no end within 150 s:\n" << errors;
  ASSERT_TRUE(stalled.has_value()) << "status " << *status << "\n" << errors;
  ASSERT_TRUE(reporting.has_value()) << errors;
  ASSERT_TRUE(done.has_value()) << errors;
  auto since = [&](Clock::time_point t) { return std::chrono::duration<double>(t - *stalled).count(); };
  std::printf("routing stall: hang report begun %.1f s, written %.1f s, process aborted %.1f s after the stall\n",
              since(*reporting), since(*done), since(ended));
  RecordProperty("secondsFromStallToAbort", std::to_string(since(ended)));
  EXPECT_EQ(*status, 128 + SIGABRT) << errors;
  // No tick ever completed, so the first window, begun when the queue was made just before the
  // stall, ends the watch: 30 s, the product's window, not less.
  EXPECT_GE(since(*reporting), 29.0);
  EXPECT_LE(since(*reporting), 32.0);
  // The sampler records for 10 s; the abort follows the report at once.
  EXPECT_LE(since(ended), 62.0);

  const std::string report = ReadFile(home / kReportName);
  const size_t waitingAt = errors.find(kStalledLine) + std::strlen(kStalledLine);
  const std::string waiting = errors.substr(waitingAt, errors.find('\n', waitingAt) - waitingAt);
  const std::string header =
      "addedCount = " + waiting + "\ncompletedCount = 0\nresetCount = 0\n\n----------\n\n";
  ASSERT_EQ(report.substr(0, header.size()), header) << report;
  const std::string body = report.substr(header.size());
  if (body.find("ptrace: Operation not permitted") != std::string::npos ||
      body.find("Could not attach to process") != std::string::npos || body.empty()) {
    std::printf("this machine forbids attaching to a process (ptrace): the report holds the header alone\n");
  } else {
    // Every thread's stack: the main thread waiting for the pass, the frozen workers, the watchdog.
    EXPECT_NE(body.find("Summary per thread"), std::string::npos) << body;
    EXPECT_NE(body.find("\"VeinGlow route\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"VeinGlow watch\""), std::string::npos) << body;
    EXPECT_NE(body.find("waitForCompletion"), std::string::npos) << body;
    EXPECT_NE(body.find("FreezeWorker"), std::string::npos) << body;
    std::printf("the report holds every thread's stack (%zu bytes)\n", report.size());
  }
  fs::remove_all(home);
}
