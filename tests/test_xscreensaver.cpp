// labels: display serial
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/XScreenshot.h"
#include "support/XvfbServer.h"

namespace {

// XScreenSaver's daemon starts no hack while it runs as root, so as root the test runs it as
// the unprivileged user nobody.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string FindInPath(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (IsExecutable(std::string(dir) + "/" + name)) return std::string(dir) + "/" + name;
  }
  return "";
}

struct Pixels {
  long white = 0;
  long black = 0;
  long total = 0;
};

Pixels CountRootPixels(Display* display) {
  Pixels p;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, root, &attributes) == 0) return p;
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      if (r > 200 && g > 200 && b > 200) ++p.white;
      if (r < 16 && g < 16 && b < 16) ++p.black;
      ++p.total;
    }
  }
  XDestroyImage(image);
  return p;
}

TEST(XScreenSaver, ItsDaemonRunsVeinglowOnTheRootWindow) {
  const std::string daemon = FindInPath("xscreensaver");
  const std::string command = FindInPath("xscreensaver-command");
  if (daemon.empty() || command.empty()) GTEST_SKIP() << "xscreensaver is not installed (scripts/deps --test installs it)";
  const bool asRoot = getuid() == 0;
  if (asRoot && !IsExecutable(kSetpriv)) GTEST_SKIP() << "running as root and setpriv is missing: the daemon would start no hack";

  const std::string engine = VGChildProcess::enginePath();
  // As an unprivileged user every command goes through setpriv.
  auto asUser = [&](std::vector<std::string> argv) {
    if (!asRoot) return argv;
    std::vector<std::string> wrapped = {kSetpriv, std::string("--reuid=") + kNobody,
                                        std::string("--regid=") + kNobody, "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
  };
  if (asRoot && VGRunProgram(asUser({engine, "--version"}), nullptr, nullptr) != 0) {
    GTEST_SKIP() << "the user nobody cannot run " << engine;
  }

  VGXvfbServer server(640, 480);
  if (!server.isRunning()) GTEST_SKIP() << server.failure();

  char home[] = "/tmp/veinglow-xscreensaver-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  {
    std::ofstream settings(std::string(home) + "/.xscreensaver");
    settings << "mode:\t\tone\n"
                "selected:\t0\n"
                "timeout:\t1:00:00\n"
                "lock:\t\tFalse\n"
                "fade:\t\tFalse\n"
                "unfade:\t\tFalse\n"
                "splash:\t\tFalse\n"
                "dpmsEnabled:\tFalse\n"
                "programs:\t\"VeinGlow\" "
             << engine << " -root \\n\n";
  }
  if (asRoot) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + std::string(home) + "'").c_str()), 0);
  }

  const std::map<std::string, std::optional<std::string>> env = {
      {"DISPLAY", server.displayName()}, {"HOME", std::string(home)},
      {"XDG_CONFIG_HOME", std::nullopt}, {"XSCREENSAVER_WINDOW", std::nullopt}};
  // The server's own root background shows no such frame.
  {
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    Pixels before = CountRootPixels(display);
    std::printf("before: white %ld, black %ld of %ld\n", before.white, before.black, before.total);
    ASSERT_EQ(before.white, 0);
    XCloseDisplay(display);
  }
  const std::string logPath = std::string(home) + "/daemon.log";
  VGChildProcess saver(
      asUser({"/usr/bin/env", "HOME=" + std::string(home), daemon, "-no-splash", "-verbose", "-log", logPath}), env);
  // The daemon takes a moment before it answers commands.
  bool activated = VGWaitUntil(15, [&] {
    return !saver.running() ||
           VGRunProgram(asUser({"/usr/bin/env", "HOME=" + std::string(home), command, "-activate"}), nullptr, nullptr,
                        env, 10) == 0;
  });
  ASSERT_TRUE(activated && saver.running()) << saver.errors();

  Display* display = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(display, nullptr);
  Pixels seen;
  // White node squares on black: the whole screen is the hack's frame.
  const bool drawn = VGWaitUntil(20, [&] {
    seen = CountRootPixels(display);
    return seen.white > 0 && seen.black > seen.total / 2;
  });
  EXPECT_TRUE(drawn) << "white " << seen.white << ", black " << seen.black << " of " << seen.total << "\n"
                     << saver.errors();
  std::printf("after: white %ld, black %ld of %ld\n", seen.white, seen.black, seen.total);
  XCloseDisplay(display);

  // The daemon ends a hack with SIGTERM: the hack stops its views and dies by that signal, which
  // the daemon takes for the end it asked for, not for a crash. Its graphics process logs the end
  // when it restarts the hack (on deactivation it ends itself right after the signal, before the
  // hack's end could be logged): select the hack again, then deactivate.
  EXPECT_EQ(VGRunProgram(asUser({"/usr/bin/env", "HOME=" + std::string(home), command, "-select", "1"}), nullptr,
                         nullptr, env, 10),
            0);
  auto readLog = [&] {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string log;
  const bool ended = VGWaitUntil(20, [&] {
    log = readLog();
    return log.find(") exited ") != std::string::npos;
  });
  EXPECT_TRUE(ended) << log;
  EXPECT_NE(log.find("(" + engine + ") exited normally with SIGTERM"), std::string::npos) << log;
  EXPECT_EQ(log.find("abnormally"), std::string::npos) << log;
  EXPECT_EQ(VGRunProgram(asUser({"/usr/bin/env", "HOME=" + std::string(home), command, "-deactivate"}), nullptr,
                         nullptr, env, 10),
            0);
  EXPECT_TRUE(VGWaitUntil(20, [&] { return readLog().find("ClientMessage DEACTIVATE") != std::string::npos; }));

  VGRunProgram(asUser({"/usr/bin/env", "HOME=" + std::string(home), command, "-exit"}), nullptr, nullptr, env, 10);
  if (!saver.waitFor(5)) {
    saver.signal(SIGTERM);
    saver.waitFor(5);
  }
  std::system(("rm -rf '" + std::string(home) + "'").c_str());
}

}  // namespace
