#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <chrono>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ProcessState.h"

namespace {

std::string MakeFolder() {
  char folder[] = "/tmp/veinglow-offscreen-test-XXXXXX";
  return mkdtemp(folder) != nullptr ? folder : "";
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "30.0 fps  812 ticks/s  95.3 packages/s  trip 41.2 ticks" (the trip is "-" before a delivery).
bool HasMeterLine(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    double fps = 0, ticks = 0, packages = 0;
    char trip[16] = {};
    if (std::sscanf(line.c_str(), "%lf fps  %lf ticks/s  %lf packages/s  trip %15s ticks", &fps, &ticks, &packages, trip) == 4 &&
        line.size() > 6 && line.compare(line.size() - 6, 6, " ticks") == 0) {
      return true;
    }
  }
  return false;
}

// Every run reads a settings folder of its own and has no display.
class EngineOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    mConfig = MakeFolder();
    mOut = MakeFolder();
  }
  void TearDown() override {
    RemoveFolder(mConfig);
    RemoveFolder(mOut);
  }
  int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), VGChildProcess::enginePath());
    return VGRunProgram(args, out, err, {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt},
                                         {"XSCREENSAVER_WINDOW", std::nullopt}});
  }
  std::string mConfig;
  std::string mOut;
};

TEST_F(EngineOffscreen, WritesTheFramesItWasAskedFor) {
  std::string out, err;
  ASSERT_EQ(run({"-offscreen", "-frames", "3", "-out", mOut, "-size", "160x120", "-seed", "7", "-nodes", "20"}, &out, &err), 0)
      << err;
  EXPECT_EQ(FilesIn(mOut), (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png"}));
  const std::string png = ReadBytes(mOut + "/frame-00000.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(out.find("wrote 3 frames into " + mOut), std::string::npos) << out;
  // Values given on the command line are never saved.
  EXPECT_TRUE(FilesIn(mConfig).empty() || FilesIn(mConfig + "/veinglow").empty());
}

// A frame that cannot be written ends the run with its reason and status 1: the frames before it
// are there, none after it is written, and a run of the same seed writes the same bytes.
TEST_F(EngineOffscreen, AFrameThatCannotBeWrittenEndsTheRunAtTheNextFrame) {
  const std::vector<std::string> args{"-offscreen", "-frames", "4", "-out", mOut, "-size", "64x48", "-seed", "5",
                                      "-nodes", "12"};
  std::string out, err;
  ASSERT_EQ(run(args, &out, &err), 0) << err;
  const std::string first = ReadBytes(mOut + "/frame-00000.png");
  RemoveFolder(mOut);
  ASSERT_EQ(mkdir(mOut.c_str(), 0700), 0);
  // A folder where the second frame goes: the file cannot take its place.
  ASSERT_EQ(mkdir((mOut + "/frame-00001.png").c_str(), 0700), 0);
  EXPECT_EQ(run(args, &out, &err), 1) << err;
  EXPECT_NE(err.find("veinglow: cannot write " + mOut + "/frame-00001.png: "), std::string::npos) << err;
  EXPECT_EQ(FilesIn(mOut), (std::vector<std::string>{"frame-00000.png", "frame-00001.png"}));
  EXPECT_EQ(ReadBytes(mOut + "/frame-00000.png"), first);
}

// The folder's name reaches the terminal with its control characters escaped, as in the argument
// errors, and its letters of any script as they are; a folder that cannot be made is reported
// with the reason; the frames are pictures for anyone to look at, readable as the umask allows.
TEST_F(EngineOffscreen, TheFolderIsShownSafelyWithTheReasonAndTheFramesAreNotPrivate) {
  const std::string named = mOut + "/frames\x1b]0;title\x07";
  std::string out, err;
  const mode_t before = umask(022);
  const int status = run({"-offscreen", "-frames", "1", "-size", "32x24", "-nodes", "4", "-out", named}, &out, &err);
  umask(before);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(out.find("wrote 1 frames into " + mOut + "/frames\\x1B]0;title\\x07\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat((named + "/frame-00000.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  const std::string letters = mOut + "/Bl\xC3\xBCten-\xC3\xAF";
  ASSERT_EQ(run({"-offscreen", "-frames", "1", "-size", "32x24", "-nodes", "4", "-out", letters}, &out, &err), 0) << err;
  EXPECT_NE(out.find("wrote 1 frames into " + letters + "\n"), std::string::npos) << out;

  std::ofstream(mOut + "/a-file") << "in the way";
  ASSERT_EQ(run({"-offscreen", "-frames", "1", "-out", mOut + "/a-file/frames"}, &out, &err), 1);
  EXPECT_NE(err.find("veinglow: cannot make the folder " + mOut + "/a-file/frames: Not a directory\n"),
            std::string::npos)
      << err;
}

TEST_F(EngineOffscreen, ASeededRunRepeatsFrameForFrame) {
  const std::string second = MakeFolder();
  const std::string other = MakeFolder();
  const std::vector<std::string> common = {"-offscreen", "-frames", "4", "-size", "200x150"};
  auto args = [&](const std::string& folder, const std::string& seed) {
    std::vector<std::string> a = common;
    a.insert(a.end(), {"-out", folder, "-seed", seed});
    return a;
  };
  ASSERT_EQ(run(args(mOut, "42")), 0);
  ASSERT_EQ(run(args(second, "42")), 0);
  ASSERT_EQ(run(args(other, "43")), 0);
  bool anyDiffers = false;
  for (const std::string& name : FilesIn(mOut)) {
    EXPECT_EQ(ReadBytes(mOut + "/" + name), ReadBytes(second + "/" + name)) << name;
    anyDiffers = anyDiffers || ReadBytes(mOut + "/" + name) != ReadBytes(other + "/" + name);
  }
  EXPECT_EQ(FilesIn(mOut).size(), 4u);
  EXPECT_TRUE(anyDiffers);
  RemoveFolder(second);
  RemoveFolder(other);
}

// The software renderer draws the frames on the run's own drawing thread, where a seeded run's
// frames repeat and a frame's parts wait in memory one at a time, unless whoever started the run
// asked it for rasterizer threads.
TEST_F(EngineOffscreen, TheRendererDrawsOnTheRunsOwnThreadUnlessAskedForThreadsOfItsOwn) {
  using Clock = std::chrono::steady_clock;
  for (const std::optional<std::string>& asked : {std::optional<std::string>(), std::optional<std::string>("2")}) {
    SCOPED_TRACE(asked ? "LP_NUM_THREADS=" + *asked : "LP_NUM_THREADS not set");
    RemoveFolder(mOut);
    mOut = MakeFolder();
    VGChildProcess engine({VGChildProcess::enginePath(), "-offscreen", "-frames", "1000000", "-size", "48x32",
                           "-nodes", "16", "-seed", "5", "-out", mOut},
                          {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt}, {"LP_NUM_THREADS", asked}});
    // Once a frame has been written the renderer has made whatever threads it makes.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (engine.running() && Clock::now() < giveUp && FilesIn(mOut).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(FilesIn(mOut).empty()) << engine.errors();
    int rasterizers = 0;
    for (const VGThreadInfo& thread : VGThreadsOf(engine.pid())) {
      if (thread.name.rfind("llvmpipe", 0) == 0) ++rasterizers;
    }
    EXPECT_EQ(rasterizers, asked ? 2 : 0);
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.waitFor(30), 128 + SIGTERM) << engine.errors();
  }
}

// Offscreen frames are a count of ticks apart, not a time: a tick rate, given on the command line
// or saved with the sheet, changes none of them.
TEST_F(EngineOffscreen, ATickRateLeavesTheFramesTenTicksApart) {
  const std::vector<std::string> common = {"-offscreen", "-frames", "3", "-size", "96x72", "-seed", "11", "-nodes", "16"};
  auto framesOf = [&](const std::vector<std::string>& extra) {
    RemoveFolder(mOut);
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-out", mOut});
    args.insert(args.end(), extra.begin(), extra.end());
    std::string err;
    EXPECT_EQ(run(args, nullptr, &err), 0) << err;
    std::vector<std::string> frames;
    for (const std::string& name : FilesIn(mOut)) frames.push_back(ReadBytes(mOut + "/" + name));
    return frames;
  };
  const std::vector<std::string> unpaced = framesOf({});
  ASSERT_EQ(unpaced.size(), 3u);
  EXPECT_EQ(framesOf({"-tick-rate", "1"}), unpaced);
  ASSERT_EQ(mkdir((mConfig + "/veinglow").c_str(), 0700), 0);
  std::ofstream(mConfig + "/veinglow/org.veinglow.VeinGlow.ini") << "tickRate=1\n";
  EXPECT_EQ(framesOf({}), unpaced);
}

// A display number that no X server holds (each one keeps a lock file while it runs).
std::string UnusedXDisplay() {
  for (int number = 9990;; ++number) {
    struct stat info {};
    // Appended piece by piece: GCC 12 at -O3 takes the chain of + for an overlapping copy.
    std::string lock = "/tmp/.X";
    lock += std::to_string(number);
    lock += "-lock";
    if (stat(lock.c_str(), &info) != 0) return std::string(":").append(std::to_string(number));
  }
}

// Only where neither DISPLAY nor WAYLAND_DISPLAY names a display (an empty one names none) does
// the plain run write frames, into a new private folder that it names. A display or compositor
// that is named or asked for and cannot be reached ends the run with one line naming it, and
// nothing is written.
TEST_F(EngineOffscreen, OnlyWithNoDisplayNamedDoesThePlainRunWriteFrames) {
  const std::string deadX = UnusedXDisplay();
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    std::string errors;  // empty: the run writes its frames
  };
  // A build without Wayland goes to X11 as it would without WAYLAND_DISPLAY.
  auto deadCompositor = [](const std::string& withoutWayland) {
#ifdef VEINGLOW_WAYLAND
    (void)withoutWayland;
    return std::string("veinglow: cannot connect to the Wayland compositor veinglow-none\n");
#else
    return withoutWayland;
#endif
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, ""},
      {{}, "", "", ""},
      {{}, deadX, "", "veinglow: cannot open the display " + deadX + "\n"},
      {{"-x11"}, deadX, std::nullopt, "veinglow: cannot open the display " + deadX + "\n"},
      {{}, std::nullopt, "veinglow-none", deadCompositor("veinglow: cannot open the display: DISPLAY is not set\n")},
      {{}, deadX, "veinglow-none", deadCompositor("veinglow: cannot open the display " + deadX + "\n")},
      {{"-x11"}, std::nullopt, std::nullopt, "veinglow: cannot open the display: DISPLAY is not set\n"},
      {{"-x11"}, "", "veinglow-none", "veinglow: cannot open the display: DISPLAY is not set\n"},
      {{"-fullscreen"}, std::nullopt, std::nullopt, "veinglow: cannot open the display: DISPLAY is not set\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VGChildProcess::enginePath(), "-frames", "1", "-size", "32x24", "-nodes", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + "DISPLAY=" + c.display.value_or("(unset)") + " WAYLAND_DISPLAY=" + c.wayland.value_or("(unset)"));
    const std::string temporary = MakeFolder();
    std::string out, err;
    const int status = VGRunProgram(args, &out, &err,
                                    {{"XDG_CONFIG_HOME", mConfig}, {"XDG_RUNTIME_DIR", mConfig}, {"TMPDIR", temporary},
                                     {"XSCREENSAVER_WINDOW", std::nullopt}, {"DISPLAY", c.display},
                                     {"WAYLAND_DISPLAY", c.wayland}});
    if (!c.errors.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, c.errors);
      EXPECT_EQ(out, "");
      EXPECT_TRUE(FilesIn(temporary).empty());
    } else {
      EXPECT_EQ(status, 0) << err;
      const std::string lead = "veinglow: no display; writing 1 frames into ";
      ASSERT_EQ(out.rfind(lead, 0), 0u) << out;
      const std::string folder = out.substr(lead.size(), out.find('\n') - lead.size());
      EXPECT_EQ(folder.rfind(temporary + "/veinglow-", 0), 0u) << folder;
      struct stat info {};
      ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
      EXPECT_EQ(info.st_mode & 0777, 0700u);  // a new private folder
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"frame-00000.png"});
    }
    RemoveFolder(temporary);
  }
}

TEST_F(EngineOffscreen, TheMeterPrintsItsLineOnceASecondAndSigtermEndsTheRun) {
  VGChildProcess engine({VGChildProcess::enginePath(), "-offscreen", "-fps", "-frames", "1000000", "-size", "48x32",
                         "-nodes", "20", "-out", mOut},
                        {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt}});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!HasMeterLine(engine.output()) && engine.running() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(HasMeterLine(engine.output())) << engine.output() << engine.errors();
  engine.signal(SIGTERM);
  EXPECT_EQ(engine.waitFor(5), 128 + SIGTERM) << engine.errors();
  EXPECT_NE(engine.output().find("veinglow: wrote "), std::string::npos);
}

// A signal that comes before the engine could have set anything up, even before its main began:
// the engine is started with the signal blocked, as a parent may leave it, and the signal is
// sent at once, so it waits until the engine takes it. The run still ends in order (it writes
// its closing line), and then by that signal.
TEST_F(EngineOffscreen, AnEndingSignalAtTheVeryStartStillEndsInOrderAndByThatSignal) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, signalNumber);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    VGChildProcess engine({VGChildProcess::enginePath(), "-offscreen", "-frames", "1000000", "-size", "48x32",
                           "-nodes", "4096", "-out", mOut},
                          {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt}});
    engine.signal(signalNumber);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(engine.waitFor(30), 128 + signalNumber) << engine.errors();
    EXPECT_NE(engine.output().find("veinglow: wrote 0 frames into " + mOut), std::string::npos)
        << "signal " << signalNumber << ": " << engine.output() << engine.errors();
  }
}

// A signal ignored when the program starts stays ignored, as for every program: nohup leaves
// SIGHUP so, and a non-interactive shell leaves SIGINT so for a job it runs in the background.
// The run goes on after that signal (it keeps writing frames) and still ends in order by another.
TEST_F(EngineOffscreen, ASignalIgnoredAtStartStaysIgnoredAndAnotherStillEndsTheRun) {
  struct Case {
    int ignored;
    int ending;
  };
  for (const Case c : {Case{SIGHUP, SIGTERM}, Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGINT}}) {
    SCOPED_TRACE("ignored " + std::to_string(c.ignored) + ", ended by " + std::to_string(c.ending));
    RemoveFolder(mOut);
    mOut = MakeFolder();
    VGChildProcess engine({VGChildProcess::enginePath(), "-offscreen", "-frames", "1000000", "-size", "48x32",
                           "-nodes", "20", "-out", mOut},
                          {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt}}, {c.ignored});
    // Frames written so far, once there are more than after: a bound that only catches a hang.
    auto framesPast = [&](size_t after) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (engine.running() && std::chrono::steady_clock::now() < giveUp) {
        const size_t frames = FilesIn(mOut).size();
        if (frames > after) return frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return FilesIn(mOut).size();
    };
    const size_t before = framesPast(0);
    ASSERT_GT(before, 0u) << engine.errors();
    engine.signal(c.ignored);
    framesPast(before + 3);
    if (!engine.running()) {
      ADD_FAILURE() << "ended with status " << engine.waitFor(0).value_or(-1) << ": " << engine.errors();
      continue;
    }
    engine.signal(c.ending);
    EXPECT_EQ(engine.waitFor(30), 128 + c.ending) << engine.errors();
    EXPECT_NE(engine.output().find("veinglow: wrote "), std::string::npos) << engine.output() << engine.errors();
  }
}

// At 4096 nodes every search walks a complete graph of eight million connections and a routing
// pass of the packages of one tick lasts about a second or more, and building the network at
// start takes a second too: a signal that comes during either must not wait for it to end.
TEST_F(EngineOffscreen, SigtermDuringALongRoutingPassOrTheBuildEndsTheRunWithoutWaitingForIt) {
#ifdef VEINGLOW_SANITIZED
  // Several times slower, a sanitized build has passes as long with half the nodes, and a
  // quarter of the connections to free at stop.
  const std::string nodes = "2048";
#else
  const std::string nodes = "4096";
#endif
  using Clock = std::chrono::steady_clock;
  for (const bool duringThePass : {false, true}) {
    SCOPED_TRACE(duringThePass ? "during a routing pass" : "during the build");
    VGChildProcess engine({VGChildProcess::enginePath(), "-offscreen", "-frames", "1000000", "-size", "48x32",
                           "-nodes", nodes, "-seed", "11", "-out", mOut},
                          {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt}});
    const auto giveUp = Clock::now() + std::chrono::seconds(120);
    // A pass is under way when a worker runs.
    auto waitForAPass = [&] {
      while (engine.running() && Clock::now() < giveUp) {
        if (VGCountThreads(engine.pid(), "VeinGlow route", 'R') > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return false;
    };
    if (duringThePass) {
      // Passes grow with the packages: let a few seconds of ticks go by once the workers first
      // ran, then wait until they run again.
      ASSERT_TRUE(waitForAPass()) << engine.errors();
      std::this_thread::sleep_for(std::chrono::seconds(4));
      ASSERT_TRUE(waitForAPass()) << engine.errors();
    } else {
      // Well into the build: the network has taken 64 MiB, and the workers, which start once it
      // is built, are not there yet.
      auto residentBytes = [&] {
        long pages = 0, resident = 0;
        std::ifstream("/proc/" + std::to_string(engine.pid()) + "/statm") >> pages >> resident;
        return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
      };
      while (engine.running() && Clock::now() < giveUp && residentBytes() < (64 << 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (VGCountThreads(engine.pid(), "VeinGlow route") > 0) {
        std::printf("the network was built before it could be caught: no signal during the build\n");
        continue;
      }
    }
    const auto signalled = Clock::now();
    engine.signal(SIGTERM);
    const std::optional<int> status = engine.waitFor(30);
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    std::printf("SIGTERM %s at %s nodes: the run ended %.3f s after the signal\n",
                duringThePass ? "during a routing pass" : "while the network is built", nodes.c_str(), seconds);
    ASSERT_EQ(status, 128 + SIGTERM) << engine.errors();
    EXPECT_NE(engine.output().find("veinglow: wrote "), std::string::npos);
    // How soon is printed, not asserted: a test cannot judge a time on a machine it does not know.
    // That the searches under way give up is checked where they do it (tests/test_end_request.cpp).
  }
}

TEST_F(EngineOffscreen, HelpAndVersion) {
  std::string out, err;
  EXPECT_EQ(run({"--help"}, &out, &err), 0);
  EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
  EXPECT_TRUE(err.empty());
  EXPECT_EQ(run({"-help"}, &out), 0);
  EXPECT_EQ(run({"--version"}, &out, &err), 0);
  EXPECT_EQ(out, "veinglow 1.0.0\n");
  EXPECT_EQ(run({"-version"}, &out), 0);
}

// Too little memory for the saved network: the build ends the run with one line that names it, and
// status 1; the settings file that asked for it stays as it was, and no frame is written. The
// engine's address space is held to 300 MB: it starts in far less, and the 4096 nodes take about
// half a gigabyte (eight million connections and their two arrays).
TEST_F(EngineOffscreen, TooLittleMemoryForTheNetworkEndsWithOneLineAndLeavesTheSettingsAlone) {
#ifdef VEINGLOW_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  const std::string folder = mConfig + "/veinglow";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string settings = folder + "/org.veinglow.VeinGlow.ini";
  std::ofstream(settings) << "numNodes=4096\ntrafficWeight=2\n";
  struct stat before {};
  ASSERT_EQ(stat(settings.c_str(), &before), 0);
  std::string out, err;
  const int status = VGRunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(300 << 20), VGChildProcess::enginePath(),
                                   "-offscreen", "-frames", "3", "-size", "64x48", "-seed", "3", "-out", mOut},
                                  &out, &err,
                                  {{"XDG_CONFIG_HOME", mConfig}, {"DISPLAY", std::nullopt},
                                   {"XSCREENSAVER_WINDOW", std::nullopt}, {"LC_ALL", "C"}});
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(err, "veinglow: not enough memory for 4096 nodes\n");
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_TRUE(FilesIn(mOut).empty());
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"org.veinglow.VeinGlow.ini"});
  EXPECT_EQ(ReadBytes(settings), "numNodes=4096\ntrafficWeight=2\n");
  struct stat after {};
  ASSERT_EQ(stat(settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(EngineOffscreen, RefusalsPrintOneLineAndTheUsageAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"-bogus"}, "veinglow: unknown option: -bogus"},
      {{"-nodes", "1"}, "veinglow: bad value for -nodes: 1 (2 to 4096)"},
      {{"-nodes", "5000"}, "veinglow: bad value for -nodes: 5000 (2 to 4096)"},
      {{"-traffic-weight", "9"}, "veinglow: bad value for -traffic-weight: 9 (0 to 5)"},
      {{"-distance-weight", "x"}, "veinglow: bad value for -distance-weight: x (0 to 4)"},
      {{"-frames"}, "veinglow: missing value for -frames"},
      {{"-offscreen", "-size", "big"}, "veinglow: bad value for -size: big (WxH)"},
      {{"-x\x07y"}, "veinglow: unknown option: -x\\x07y"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(run(c.args, &out, &err), 1) << c.line;
    EXPECT_EQ(err.substr(0, err.find('\n')), c.line);
    EXPECT_NE(err.find("\nusage: "), std::string::npos);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
