// labels: display
// The README's lines for sway's idle daemon, run as they stand (only their timeouts shortened)
// by the real swayidle under a headless sway: after the first timeout the saver covers the
// output, the lock of the second timeout comes while it runs, a key ends it, the resume line
// ends that saver and no other process, and a -background run of the same user is still there
// afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/SwayServer.h"
#include "support/WaitUntil.h"
#include "support/WaylandVirtualPointer.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The command that sway's `exec` runs for the README's swayidle lines: the block that starts
// with `exec swayidle`, its lines joined where they end in a backslash, without sway's word.
std::string SwayidleCommandOfTheReadme() {
  const std::string readme = ReadText(std::string(VEINGLOW_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find("```\nexec swayidle");
  if (start == std::string::npos) return "";
  const size_t end = readme.find("\n```", start + 4);
  std::istringstream block(readme.substr(start + 4, end - start - 4));
  std::string command, line;
  bool continued = true;
  while (std::getline(block, line)) {
    if (!continued) return "";  // one command only
    if (!command.empty()) line.erase(0, line.find_first_not_of(' '));
    continued = !line.empty() && line.back() == '\\';
    command += continued ? line.substr(0, line.size() - 1) : line;
  }
  return command.rfind("exec ", 0) == 0 ? command.substr(std::string("exec ").size()) : "";
}

// Replaces the one place of the text.
bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// The saver is not the test's child but swayidle's shell's, which leaves it at once: the test
// takes such orphans in (PR_SET_CHILD_SUBREAPER) to see how the saver ends.
std::optional<int> WaitForOrphan(pid_t pid, double seconds) {
  std::optional<int> result;
  VGWaitUntil(seconds, [&] {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  });
  return result;
}

TEST(SwayidleRecipe, TheReadmesLinesStartTheSaverLockOverItAndEndOnlyThatSaver) {
  for (const char* tool : {"sway", "swaymsg", "swayidle", "wtype", "pgrep"}) {
    if (VGFindTool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  }
  std::string command = SwayidleCommandOfTheReadme();
  ASSERT_EQ(command.rfind("swayidle ", 0), 0u) << "no `exec swayidle` block in README.md";
  std::printf("README: %s\n", command.c_str());
  // Two seconds to the saver, six to the lock.
  ASSERT_TRUE(ReplaceOnce(command, "timeout 300 'veinglow -saver", "timeout 2 'veinglow -saver")) << command;
  ASSERT_TRUE(ReplaceOnce(command, "timeout 600 'swaylock -f'", "timeout 6 'swaylock -f'")) << command;
  const std::string pidFileOption = "-pid-file \"$XDG_RUNTIME_DIR/";
  const size_t named = command.find(pidFileOption);
  ASSERT_NE(named, std::string::npos) << command;
  const size_t nameStart = named + pidFileOption.size();
  const std::string pidFileName = command.substr(nameStart, command.find('"', nameStart) - nameStart);

  VGSwayServer sway;
  if (!sway.isRunning()) GTEST_SKIP() << sway.failure();

  // The user's side: a runtime folder of their own (the compositor's is its user's), `veinglow`
  // and a stand-in for `swaylock` on the path. The stand-in notes which saver runs as it locks.
  char top[] = "/tmp/veinglow-swayidle-test-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  const std::string folder = top, bin = folder + "/bin", runtime = folder + "/run";
  struct RemoveFolder {
    std::string path;
    ~RemoveFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  } removeFolder{folder};
  mkdir(bin.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  const std::string pidFile = runtime + "/" + pidFileName;
  const std::string locked = runtime + "/locked";
  ASSERT_EQ(symlink(VGChildProcess::enginePath().c_str(), (bin + "/veinglow").c_str()), 0);
  WriteExecutable(bin + "/swaylock", "#!/bin/sh\npgrep -L -F '" + pidFile + "' > '" + locked + ".new'; mv '" + locked +
                                         ".new' '" + locked + "'\n");
  auto env = sway.clientEnvironment();
  env["WAYLAND_DISPLAY"] = sway.socketPath();
  env["XDG_RUNTIME_DIR"] = runtime;
  env["XDG_CONFIG_HOME"] = folder;
  env["PATH"] = bin + ":/usr/bin:/bin";

  VGChildProcess background({VGChildProcess::enginePath(), "-background", "-nodes", "30"}, env);
  auto showsNodes = [&] {
    VGRGBScreenshot image;
    return sway.screenshot("HEADLESS-1", image) && image.countWhite() > 0;
  };
  ASSERT_TRUE(VGWaitUntil(15, showsNodes)) << background.errors();
  // A mouse, there before the idle time starts.
  VGWaylandVirtualPointer mouse(sway.socketPath());
  ASSERT_TRUE(mouse.isReady());

  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // However the test ends, no saver outlives it (one that a later idle time started, say).
  struct EndAnySaver {
    std::string pidFile;
    ~EndAnySaver() { VGRunProgram({VGFindTool("pkill"), "-KILL", "-L", "-F", pidFile}, nullptr, nullptr); }
  } endAnySaver{pidFile};
  const auto started = std::chrono::steady_clock::now();
  auto secondsSinceStart = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  VGChildProcess swayidle({"/bin/sh", "-c", "exec " + command}, env);

  // The saver appears: a window of its own, and its number in the pid file.
  pid_t saver = 0;
  auto windows = [&] {
    std::string tree;
    sway.runTool({"swaymsg", "-t", "get_tree", "-r"}, &tree);
    return Count(tree, "\"app_id\": \"veinglow\"");
  };
  ASSERT_TRUE(VGWaitUntil(20, [&] {
    saver = std::atoi(ReadText(pidFile).c_str());
    return saver > 0 && windows() == 1;
  })) << swayidle.errors();
  std::printf("the saver came %.1f s after swayidle started\n", secondsSinceStart());

  // The lock's timeout fires while the saver runs: the stand-in saw this saver's locked file.
  ASSERT_TRUE(VGWaitUntil(20, [&] { return access(locked.c_str(), F_OK) == 0; })) << swayidle.errors();
  std::printf("the lock came %.1f s after swayidle started\n", secondsSinceStart());
  EXPECT_EQ(ReadText(locked), std::to_string(saver) + "\n");
  ASSERT_FALSE(WaitForOrphan(saver, 0).has_value()) << "the saver ended before the key";

  // A key (the compositor announces wtype's keyboard as it comes, so it may take a try or two).
  // The saver ends by its own end at the key (0), or by the resume line's signal when that came
  // first.
  std::optional<int> status;
  for (int attempt = 0; attempt < 5 && !status; ++attempt) {
    sway.runTool({"wtype", "-s", std::to_string(300 * (attempt + 1)), "a"});
    const auto typed = std::chrono::steady_clock::now();
    status = WaitForOrphan(saver, 2);
    if (status) {
      std::printf("the saver ended %.3f s after the key, with status %d\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count(), *status);
    }
  }
  ASSERT_TRUE(status.has_value()) << "the saver did not end at the key\n" << swayidle.errors();
  EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << *status;

  // The next idle time starts the next saver. A tremble of the mouse by a pixel is no return
  // for the saver, but it is the user's activity for the compositor: the resume line ends the
  // saver.
  const pid_t first = saver;
  ASSERT_TRUE(VGWaitUntil(20, [&] {
    saver = std::atoi(ReadText(pidFile).c_str());
    return saver > 0 && saver != first && windows() == 1;
  })) << swayidle.errors();
  const auto moved = std::chrono::steady_clock::now();
  mouse.move(1, 0);
  status = WaitForOrphan(saver, 10);
  swayidle.signal(SIGTERM);
  EXPECT_TRUE(swayidle.waitFor(10).has_value());
  ASSERT_TRUE(status.has_value()) << "the resume line did not end the saver\n" << swayidle.errors();
  std::printf("the resume line ended the next saver %.3f s after the tremble\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count());
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_FALSE(access(pidFile.c_str(), F_OK) == 0 && std::atoi(ReadText(pidFile).c_str()) == saver)
      << "the saver left its pid file";

  // The wallpaper of the same user is untouched, and the saver's window has gone.
  EXPECT_TRUE(background.running()) << background.errors();
  EXPECT_TRUE(VGWaitUntil(10, [&] { return windows() == 0; }));
  EXPECT_TRUE(VGWaitUntil(15, showsNodes));
  background.signal(SIGTERM);
  EXPECT_EQ(background.waitFor(10), 128 + SIGTERM) << background.errors();
}

}  // namespace
