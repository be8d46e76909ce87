#include "routing/Watchdog.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Bundle.h"
#include "platform/KeyValueFile.h"
#include "platform/Log.h"
#include "routing/VeinGlowSafeQueue.h"

extern char** environ;

namespace {
constexpr const char* kReportName = "VeinGlow watchdog timeout sample.txt";
constexpr const char* kSamplerName = "veinglow-sample";
constexpr const char* kSampleSeconds = "10";

std::mutex gTestSettingsMutex;
VeinGlowWatchdogTestSettings gTestSettings;

VeinGlowWatchdogTestSettings CurrentSettings() {
  std::lock_guard<std::mutex> lock(gTestSettingsMutex);
  return gTestSettings;
}

bool IsExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string HomeFolder(const VeinGlowWatchdogTestSettings& settings) {
  if (!settings.homeFolder.empty()) return settings.homeFolder;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Runs the sampler on this process without a shell and waits until it exits. Only this
// process's own descendants may attach to it, so the sampler it starts can and nobody else
// gains anything. Its exit status is not examined: only the file it leaves counts.
void RunSampler(const std::string& sampler, const std::string& reportPath) {
  if (!IsExecutable(sampler)) {
    VGLog("Watchdog: no sampler to run (%s)", sampler.empty() ? kSamplerName : sampler.c_str());
    return;
  }
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(getpid()), 0, 0, 0);
  std::string pidText = std::to_string(getpid());
  std::vector<char*> argv = {const_cast<char*>(sampler.c_str()), pidText.data(), const_cast<char*>(kSampleSeconds),
                             const_cast<char*>("-file"), const_cast<char*>(reportPath.c_str()), nullptr};
  pid_t child = 0;
  int error = posix_spawn(&child, sampler.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    VGLog("Watchdog: could not start the sampler %s: error %d", sampler.c_str(), error);
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return content;
}

[[noreturn]] void WriteHangReport(const VeinGlowSafeQueue& queue, const VeinGlowWatchdogTestSettings& settings) {
  VGLog("Watchdog timed out, getting sample...");
  const std::string folder = HomeFolder(settings);
  const std::string path = JoinPath(folder, kReportName);
  // A report left by an earlier hang must not pass for this sample.
  unlink(path.c_str());
  RunSampler(settings.samplerPath.empty() ? WatchdogSamplerPath() : settings.samplerPath, path);
  VGLog("Sample finished, adding current state...");
  char header[160];
  std::snprintf(header, sizeof header, "addedCount = %d\ncompletedCount = %d\nresetCount = %d\n\n----------\n\n",
                queue.addedCount(), queue.completedCount(), queue.resetCount());
  // Written atomically, so the path never holds a partial report; the temporary file, and so the
  // report, is private to the user (0600). Whatever the write achieves, the process ends.
  VGKeyValueFile::writeAtomically(path, header + ReadWholeFile(path), nullptr);
  VGLog("Done, exiting");
  std::abort();
}
}  // namespace

void WatchdogSetTestSettings(const VeinGlowWatchdogTestSettings& settings) {
  std::lock_guard<std::mutex> lock(gTestSettingsMutex);
  gTestSettings = settings;
}

std::string WatchdogSamplerPath() {
  std::optional<std::string> sampler = VGBundle::bundleForClass().pathForResource(kSamplerName, "");
  return sampler && IsExecutable(*sampler) ? *sampler : "";
}

std::string WatchdogReportPath() { return JoinPath(HomeFolder(CurrentSettings()), kReportName); }

void* Watchdog(void* argument) {
  auto* queue = static_cast<VeinGlowSafeQueue*>(argument);
  pthread_setname_np(pthread_self(), "VeinGlow watch");
  const VeinGlowWatchdogTestSettings settings = CurrentSettings();
  // The monotonic clock: a machine that wakes from suspend has not stalled its routing pass.
  using Clock = std::chrono::steady_clock;
  const std::chrono::duration<double> window(settings.windowSeconds > 0.0 ? settings.windowSeconds : 30.0);
  const std::chrono::duration<double> poll(settings.pollSeconds > 0.0 ? settings.pollSeconds : 1.0);
  // The monotonic clock runs on while the whole process is stopped (SIGSTOP, a debugger, a frozen
  // control group), and the pass under way with it: a poll that comes this long after the one
  // before means the watchdog did not run either, and the window starts again.
  const std::chrono::duration<double> stoppedGap(settings.stoppedGapSeconds > 0.0 ? settings.stoppedGapSeconds
                                                                                  : 5.0);
  const auto stopped = [queue] { return queue->resetCount() == -1; };

  // What a window watches: the resets and the packages completed in the pass under way. A pass
  // that completes packages is moving, however slowly (on a machine starved at nice 10 one pass
  // can outlast several windows), so only a window in which neither count moves is a stall.
  // Within one reset count the completions only grow, so equal pairs mean nothing happened.
  struct Progress {
    int32_t resets;
    int32_t completed;
    bool operator==(const Progress&) const = default;
  };
  const auto progress = [queue] { return Progress{queue->resetCount(), queue->completedCount()}; };

  Progress start = progress();
  for (;;) {
    if (stopped()) return nullptr;
    Clock::time_point windowStart = Clock::now();
    Clock::time_point lastPoll = windowStart;
    while (Clock::now() - windowStart < window && !stopped()) {
      {
        // One poll's sleep, which terminate cuts short through this mutex of the watchdog's own.
        std::unique_lock<std::mutex> lock(queue->mWatchdogMutex);
        queue->mWatchdogWake.wait_for(lock, poll, stopped);
      }
      const Clock::time_point now = Clock::now();
      if (now - lastPoll >= stoppedGap) {
        windowStart = now;
        const Progress resumed = progress();
        if (resumed.resets != -1) start = resumed;
      }
      lastPoll = now;
    }
    const Progress end = progress();
    if (end.resets == -1) continue;
    if (end == start) WriteHangReport(*queue, settings);
    start = end;
  }
}
