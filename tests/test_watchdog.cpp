// labels: tsan core
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "routing/VeinGlowSafeQueue.h"
#include "routing/Watchdog.h"
#include "support/ChildProcess.h"
#include "support/SafeQueueAccess.h"
#include "support/WaitUntil.h"

namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

const char* kReportName = "VeinGlow watchdog timeout sample.txt";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Watchdogs with short windows whose reports go into a fresh home folder of the test's own.
class WatchdogTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "veinglow-watchdog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mHome = pattern;
    use(0.2, 0.02, (mHome / "no-sampler").string());
  }
  void TearDown() override {
    WatchdogSetTestSettings({});
    fs::remove_all(mHome);
  }
  void use(double window, double poll, const std::string& sampler) {
    VeinGlowWatchdogTestSettings settings;
    settings.windowSeconds = window;
    settings.pollSeconds = poll;
    settings.samplerPath = sampler;
    settings.homeFolder = mHome.string();
    WatchdogSetTestSettings(settings);
  }
  fs::path report() const { return mHome / kReportName; }
  // A stand-in for the sampler: writes its arguments to the file it is given.
  std::string writeFakeSampler() {
    fs::path script = mHome / "fake-sample";
    std::ofstream(script) << "#!/bin/sh\n"
                             "[ \"$3\" = -file ] || exit 2\n"
                             "printf 'fake sample of %s for %s s\\n' \"$1\" \"$2\" >> \"$4\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }

  fs::path mHome;
};

const char* kHeader5317 = "addedCount = 5\ncompletedCount = 3\nresetCount = 17\n\n----------\n\n";
}  // namespace

TEST_F(WatchdogTest, AQueueResetInEveryWindowIsNeverReported) {
  // Windows long beside the resets, so a busy machine cannot starve a window of them.
  use(0.8, 0.02, (mHome / "no-sampler").string());
  VeinGlowSafeQueue queue;
  // A few resets short of the wrap: a window across the wrap from 1000000000 to 1 saw a change.
  VeinGlowSafeQueueTestAccess::setResetCount(queue, 999999995);
  const auto end = std::chrono::steady_clock::now() + milliseconds(2500);  // three windows
  while (std::chrono::steady_clock::now() < end) {
    queue.waitForCompletion();
    queue.reset();
    std::this_thread::sleep_for(milliseconds(20));
  }
  queue.terminate();
  EXPECT_FALSE(fs::exists(report()));
}

TEST_F(WatchdogTest, TerminateDuringAWindowEndsItWithoutAReport) {
  use(3.0, 0.05, (mHome / "no-sampler").string());
  VeinGlowSafeQueue queue;
  std::this_thread::sleep_for(milliseconds(100));
  queue.terminate();  // joins the watchdog: nothing can write a report after it
  EXPECT_EQ(queue.resetCount(), -1);
  EXPECT_FALSE(fs::exists(report()));
}

// The sampler cannot be started, or runs and writes nothing: the report is the header alone,
// and the process still aborts.
TEST_F(WatchdogTest, WithoutASampleTheReportIsTheHeaderAlone) {
  for (const std::string& sampler : {(mHome / "no-sampler").string(), std::string("/bin/true")}) {
    use(0.2, 0.02, sampler);
    EXPECT_EXIT(
        {
          VeinGlowSafeQueue queue;
          VeinGlowSafeQueueTestAccess::setCounters(queue, 5, 3, 17);
          for (;;) std::this_thread::sleep_for(milliseconds(100));
        },
        testing::KilledBySignal(SIGABRT),
        testing::AllOf(testing::HasSubstr("Watchdog timed out, getting sample...\n"),
                       testing::HasSubstr("Sample finished, adding current state...\n"),
                       testing::HasSubstr("Done, exiting\n")))
        << sampler;
    EXPECT_EQ(ReadFile(report()), kHeader5317) << sampler;
    struct stat info {};
    ASSERT_EQ(stat(report().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the report is private to the user";
    fs::remove(report());
  }
}

TEST_F(WatchdogTest, AStalledPassEndsInTheSampledReportAndAnAbort) {
  use(0.2, 0.02, writeFakeSampler());
  std::ofstream(report()) << "a stale report of an earlier hang\n";
  EXPECT_EXIT(
      {
        VeinGlowSafeQueue queue;
        queue.push(std::make_shared<int>(1));
        queue.waitForCompletion();  // no worker ever takes it: the pass stalls
      },
      testing::KilledBySignal(SIGABRT), testing::HasSubstr("Done, exiting\n"));
  const std::string text = ReadFile(report());
  const std::string header = "addedCount = 1\ncompletedCount = 0\nresetCount = 0\n\n----------\n\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  EXPECT_THAT(text.substr(header.size()), testing::MatchesRegex("fake sample of [0-9]+ for 10 s\n"))
      << "the sampler's bytes follow the header unchanged, and the stale report is gone";
}

// The window in which the last reset falls sees a change; the next one sees none and ends in the
// report, so a stall is reported a whole window or more after the last reset.
TEST_F(WatchdogTest, AStallAfterResetsIsReportedOneWindowAfterTheLastReset) {
  constexpr double kWindow = 0.3;
  use(kWindow, 0.02, (mHome / "no-sampler").string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        VeinGlowSafeQueue queue;
        const auto lastReset = start + std::chrono::duration<double>(1.5 * kWindow);
        while (std::chrono::steady_clock::now() < lastReset) {
          queue.waitForCompletion();
          queue.reset();
          std::this_thread::sleep_for(milliseconds(20));
        }
        // A watchdog that never moved on from the count it started with would not report.
        std::this_thread::sleep_for(std::chrono::duration<double>(20 * kWindow));
        _exit(3);
      },
      testing::KilledBySignal(SIGABRT), testing::HasSubstr("Done, exiting\n"));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), 2.5 * kWindow) << "reported within a window of the last reset";
  EXPECT_THAT(ReadFile(report()),
              testing::MatchesRegex("addedCount = 0\ncompletedCount = 0\nresetCount = [1-9][0-9]*\n\n----------\n\n"));
}

// The whole process is stopped (SIGSTOP, a debugger's pause) early in a window, before the pass
// under way has ended, for longer than a window; its clock runs on meanwhile. After SIGCONT the
// pass is given a new window: a pass that then ends is not reported, one that never ends still
// is, a window after the process went on.
TEST_F(WatchdogTest, AStoppedProcessIsNotTakenForAStalledPass) {
  constexpr double kWindow = 1.0;
  VeinGlowWatchdogTestSettings settings;
  settings.windowSeconds = kWindow;
  settings.pollSeconds = 0.02;
  settings.stoppedGapSeconds = 0.5;
  settings.samplerPath = (mHome / "no-sampler").string();
  settings.homeFolder = mHome.string();
  WatchdogSetTestSettings(settings);
  for (const bool passEnds : {true, false}) {
    SCOPED_TRACE(passEnds ? "the pass ends" : "the pass stalls");
    fs::remove(report());
    VGChildProcess child([&] {
      VeinGlowSafeQueue queue;
      std::printf("watched\n");
      std::fflush(stdout);
      if (!passEnds) {
        queue.push(std::make_shared<int>(1));
        queue.waitForCompletion();  // no worker takes it
      }
      // Passes of half a window each, the first one under way when the process is stopped. A
      // pass is work in small steps, which goes on only while the process runs.
      for (int pass = 0; pass < 4; ++pass) {
        for (int step = 0; step < 50; ++step) std::this_thread::sleep_for(std::chrono::duration<double>(kWindow / 100));
        queue.waitForCompletion();
        queue.reset();
      }
      queue.terminate();
      return 0;
    });
    ASSERT_TRUE(VGWaitUntil(20, [&] { return child.output().find("watched") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::duration<double>(0.1 * kWindow));
    child.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::duration<double>(2.0 * kWindow));
    child.signal(SIGCONT);
    const std::optional<int> status = child.waitFor(60);
    if (passEnds) {
      EXPECT_EQ(status, 0) << child.errors();
      EXPECT_FALSE(fs::exists(report()));
    } else {
      EXPECT_EQ(status, 128 + SIGABRT) << child.errors();
      EXPECT_THAT(child.errors(), testing::HasSubstr("Watchdog timed out, getting sample..."));
      EXPECT_EQ(ReadFile(report()).substr(0, 14), "addedCount = 1");
    }
  }
}

// A pass on a starved machine: one package completed after another, each taking a quarter of a
// window, so the pass outlasts five windows and every window sees a completion. Such a pass is
// slow, not hung, and is never reported; the same pass whose worker stops after a few packages is,
// once a whole window has gone by without a completion.
TEST_F(WatchdogTest, APassThatCompletesPackagesInEveryWindowIsNotReported) {
  constexpr double kWindow = 0.5;
  constexpr int kPackages = 20;
  const std::chrono::duration<double> eachPackage(kWindow / 4);
  use(kWindow, 0.02, (mHome / "no-sampler").string());
  struct Case {
    const char* name;
    int completedBeforeStall;  // kPackages: the pass ends
  };
  for (const Case& c : {Case{"moving to its end", kPackages}, Case{"stalled after 7", 7}}) {
    SCOPED_TRACE(c.name);
    fs::remove(report());
    VGChildProcess child([&] {
      VeinGlowSafeQueue queue;
      for (int i = 0; i < kPackages; ++i) queue.push(std::make_shared<int>(i));
      std::thread worker([&] {
        for (int i = 0; i < c.completedBeforeStall; ++i) {
          VeinGlowSafeQueue::Item item = queue.pop();
          std::this_thread::sleep_for(eachPackage);
          queue.completedItem(std::move(item));
          std::fprintf(stderr, "completed %d\n", i + 1);
        }
      });
      queue.waitForCompletion();
      queue.reset();
      queue.terminate();
      worker.join();
      return 0;
    });
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> status = child.waitFor(60);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: ended after %.2f s (%.1f windows)\n", c.name, took.count(), took.count() / kWindow);
    if (c.completedBeforeStall == kPackages) {
      EXPECT_EQ(status, 0) << child.errors();
      EXPECT_FALSE(fs::exists(report()));
      EXPECT_THAT(child.errors(), testing::Not(testing::HasSubstr("Watchdog timed out")));
    } else {
      EXPECT_EQ(status, 128 + SIGABRT) << child.errors();
      EXPECT_THAT(child.errors(), testing::HasSubstr("Watchdog timed out, getting sample...\n"));
      EXPECT_GE(took.count(), 7 * eachPackage.count() + kWindow) << "a whole window without a completion";
      EXPECT_EQ(ReadFile(report()), "addedCount = 20\ncompletedCount = 7\nresetCount = 0\n\n----------\n\n");
    }
  }
}

TEST_F(WatchdogTest, TheSamplerIsFoundInTheModulesResources) {
  const std::string sampler = WatchdogSamplerPath();
  ASSERT_FALSE(sampler.empty());
  EXPECT_EQ(fs::path(sampler).filename(), "veinglow-sample");
  EXPECT_EQ(access(sampler.c_str(), X_OK), 0);
  EXPECT_EQ(WatchdogReportPath(), report().string());
}

TEST(WatchdogReportPath, LiesInHomeElseInThePasswordEntrysHomeFolder) {
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved != nullptr ? saved : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(WatchdogReportPath(), std::string("/home/someone/") + kReportName);
  unsetenv("HOME");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(WatchdogReportPath(), fs::path(entry->pw_dir) / kReportName);
  if (saved != nullptr) setenv("HOME", savedHome.c_str(), 1);
}
