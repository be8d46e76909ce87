// One real run of resources/veinglow-sample against this test process while a work queue's
// watchdog and a routing-style thread are alive in it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "routing/VeinGlowSafeQueue.h"
#include "routing/Watchdog.h"
#include "support/ChildProcess.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

int RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(Sampler, RefusesBadArguments) {
  const std::string sampler = WatchdogSamplerPath();
  ASSERT_FALSE(sampler.empty());
  const std::string pid = std::to_string(getpid());
  const std::string out = testing::TempDir() + "veinglow-sample-unused.txt";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{sampler}, {sampler, "x1", "1", "-file", out}, {sampler, pid, "0", "-file", out},
        {sampler, pid, "1", "-out", out}, {sampler, pid, "1", "-file", ""}, {sampler, pid, "1", "-file", out, "more"}}) {
    EXPECT_EQ(RunProgram(arguments), 2) << arguments.size() << " arguments";
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(Sampler, ReportsEveryThreadOfALiveProcess) {
  const std::string sampler = WatchdogSamplerPath();
  ASSERT_FALSE(sampler.empty());
  VeinGlowSafeQueue queue;  // its watchdog is "VeinGlow watch"
  std::thread worker([&queue] {
    pthread_setname_np(pthread_self(), "VeinGlow route");
    queue.pop();
    queue.completedItem(nullptr);
  });
  // As the watchdog does: only this process's own descendants may attach to it.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(getpid()), 0, 0, 0);
  const fs::path out = fs::path(testing::TempDir()) / ("veinglow-sample-" + std::to_string(getpid()) + ".txt");
  const int status = RunProgram({sampler, std::to_string(getpid()), "2", "-file", out.string()});
  const std::string report = ReadFile(out);
  fs::remove(out);

  queue.push(std::make_shared<int>(0));
  queue.waitForCompletion();
  queue.terminate();
  worker.join();

  ASSERT_EQ(status, 0);
  if (report.find("ptrace: Operation not permitted") != std::string::npos ||
      report.find("Could not attach to process") != std::string::npos) {
    GTEST_SKIP() << "this machine forbids attaching to a process (ptrace), so no stack can be sampled";
  }
  EXPECT_NE(report.find("Summary per thread"), std::string::npos);
  EXPECT_NE(report.find("\"VeinGlow watch\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"VeinGlow route\""), std::string::npos) << report;
  EXPECT_NE(report.find("==== Sample 1"), std::string::npos);
  EXPECT_NE(report.find("\n#0 "), std::string::npos) << "gdb recorded stacks:\n" << report;
}

// gdb stops the process to attach; one killed while attached (by the sampler's bound on each run)
// can leave it stopped, and then a stalled process never reaches its abort. A stand-in gdb
// stops its target and is killed at once: the sampler lets the process go on all the same.
TEST(Sampler, NeverLeavesItsTargetStopped) {
  const std::string sampler = WatchdogSamplerPath();
  ASSERT_FALSE(sampler.empty());
  const fs::path folder = fs::path(testing::TempDir()) / ("veinglow-fake-gdb-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "gdb") << "#!/bin/sh\n"
                                   "while [ $# -gt 0 ]; do [ \"$1\" = -p ] && kill -STOP \"$2\"; shift; done\n"
                                   "kill -KILL $$\n";
  fs::permissions(folder / "gdb", fs::perms::owner_all);
  VGChildProcess target({"/bin/sleep", "60"});
  const char* path = std::getenv("PATH");
  const int status = VGRunProgram({sampler, std::to_string(target.pid()), "1", "-file", (folder / "report").string()},
                                  nullptr, nullptr, {{"PATH", folder.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  auto state = [&] {
    std::ifstream stat("/proc/" + std::to_string(target.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  };
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(folder / "report"));
  EXPECT_NE(state(), 'T') << "the sampled process was left stopped";
  target.signal(SIGKILL);
  target.waitFor(10);
  fs::remove_all(folder);
}
