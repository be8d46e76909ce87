// labels: display serial
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool) would clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "module/TickPacer.h"
#include "platform/Bundle.h"
#include "platform/KeyValueFile.h"
#include "support/ChildProcess.h"
#include "support/LargestNetwork.h"
#include "support/ProcessState.h"
#include "support/SheetLook.h"
#include "support/SwayServer.h"
#include "support/XScreenshot.h"
#include "support/XvfbServer.h"

namespace {

// The -fps lines' figures of one kind (" fps", " ticks/s"), from the engine's standard output.
std::vector<double> FpsLineFigures(const std::string& output, const std::string& unit) {
  std::vector<double> figures;
  for (size_t at = output.find(unit); at != std::string::npos; at = output.find(unit, at + unit.size())) {
    const size_t before = output.find_last_of(" \n", at - 1);
    figures.push_back(std::strtod(output.c_str() + (before == std::string::npos ? 0 : before + 1), nullptr));
  }
  return figures;
}

// The tests share one X server of their own; each starts the engine as a child on it.
class EngineDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sServer = new VGXvfbServer(800, 600); }
  static void TearDownTestSuite() {
    delete sServer;
    sServer = nullptr;
  }
  void SetUp() override {
    if (!sServer->isRunning()) GTEST_SKIP() << sServer->failure();
    mDisplay = XOpenDisplay(sServer->displayName().c_str());
    ASSERT_NE(mDisplay, nullptr);
    char folder[] = "/tmp/veinglow-display-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    mConfig = folder;
  }
  void TearDown() override {
    if (mDisplay != nullptr) XCloseDisplay(mDisplay);
    if (!mConfig.empty()) std::system(("rm -rf '" + mConfig + "'").c_str());
  }

  // withGtk: the run starts GTK. Under the leak checker GTK's one-time allocations show up with
  // stacks that end in GLib's g_malloc (built without frame pointers), which no suppression by
  // library can match, so leak checking is off for such runs; the sheet's own tests check it.
  // server: another X server than the shared one.
  std::unique_ptr<VGChildProcess> start(std::vector<std::string> args, std::optional<std::string> xscreensaverWindow = std::nullopt,
                                        bool withGtk = false, const VGXvfbServer* server = nullptr) {
    args.insert(args.begin(), VGChildProcess::enginePath());
    if (server == nullptr) server = sServer;
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", server->displayName()},
                                                             {"XDG_CONFIG_HOME", mConfig},
                                                             {"XSCREENSAVER_WINDOW", xscreensaverWindow}};
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (withGtk && asan != nullptr) env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    if (withGtk) env["GTK_THEME"] = kVGSheetTheme;
    return std::make_unique<VGChildProcess>(args, env);
  }

  void expectSize(Window window, int width, int height) {
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(mDisplay, window, &attributes), 0);
    EXPECT_EQ(attributes.width, width);
    EXPECT_EQ(attributes.height, height);
  }

  // The engine's window, once it shows node squares.
  Window waitForDrawnWindow(VGChildProcess& engine, int width, int height) {
    Window window = 0;
    bool drawn = VGWaitUntil(10, [&] {
      if (!engine.running()) return true;
      if (window == 0) window = VGFindWindowNamed(mDisplay, "VeinGlow");
      return window != 0 && VGCountWhitePixels(mDisplay, window, 0, 0, width, height) > 0;
    });
    EXPECT_TRUE(drawn && engine.running()) << engine.errors();
    return window;
  }

  Window makeWindow(int width, int height) {
    Window window = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, width, height, 0, 0, 0);
    XMapWindow(mDisplay, window);
    XSync(mDisplay, False);
    return window;
  }

  static std::string hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
  }

  static VGXvfbServer* sServer;
  Display* mDisplay = nullptr;
  std::string mConfig;
};
VGXvfbServer* EngineDisplay::sServer = nullptr;

TEST_F(EngineDisplay, TheWindowShowsFramesAndEscapeQOrClosingQuits) {
  enum class How { Escape, Q, Close };
  for (How how : {How::Escape, How::Q, How::Close}) {
    auto engine = start({"-geometry", "320x240+0+0", "-seed", "3", "-nodes", "40"});
    Window window = waitForDrawnWindow(*engine, 320, 240);
    ASSERT_NE(window, 0u);
    expectSize(window, 320, 240);
    if (how == How::Escape) VGSendKey(mDisplay, window, XK_Escape);
    if (how == How::Q) VGSendKey(mDisplay, window, XK_q);
    if (how == How::Close) VGSendDeleteWindow(mDisplay, window);
    EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
  }
}

TEST_F(EngineDisplay, ItDrawsIntoAGivenWindowFollowsItsSizeAndEndsWhenItGoesAway) {
  Window window = makeWindow(200, 150);
  auto engine = start({"-window-id", hex(window), "-seed", "5"});
  ASSERT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, window, 0, 0, 200, 150) > 0; }))
      << engine->errors();
  EXPECT_EQ(VGFindWindowNamed(mDisplay, "VeinGlow"), 0u);  // it made no window of its own

  // Grown: a new view for the new size puts nodes beyond the old edges too.
  XResizeWindow(mDisplay, window, 500, 400);
  XSync(mDisplay, False);
  EXPECT_TRUE(VGWaitUntil(10, [&] {
    return VGCountWhitePixels(mDisplay, window, 200, 0, 300, 400) + VGCountWhitePixels(mDisplay, window, 0, 150, 200, 250) > 0;
  }));
  EXPECT_TRUE(engine->running());

  XDestroyWindow(mDisplay, window);
  XSync(mDisplay, False);
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

// Someone else's window goes away under the running engine at a random moment of its frames,
// destroyed or with the connection of the client that made it: the engine ends with status 0,
// soon, whatever it was drawing.
TEST_F(EngineDisplay, TheGivenWindowGoingAwayAtAnyMomentEndsTheEngineCleanlyAndSoon) {
  std::mt19937 random(5);
  std::vector<double> seconds;
  for (int round = 0; round < 8; ++round) {
    const bool withItsClient = round % 2 == 1;
    Display* owner = withItsClient ? XOpenDisplay(sServer->displayName().c_str()) : mDisplay;
    ASSERT_NE(owner, nullptr);
    Window window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(owner, window);
    XSync(owner, False);
    // 600 nodes: a frame of 180000 connections keeps the engine drawing much of the time.
    auto engine = start({"-window-id", hex(window), "-nodes", "600", "-seed", std::to_string(round)});
    ASSERT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, window, 0, 0, 320, 240) > 0; }))
        << engine->errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)));
    const auto gone = std::chrono::steady_clock::now();
    if (withItsClient) {
      XCloseDisplay(owner);
    } else {
      XDestroyWindow(mDisplay, window);
      XSync(mDisplay, False);
    }
    const std::optional<int> status = engine->waitFor(10);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count());
    EXPECT_EQ(status, 0) << (withItsClient ? "its client gone: " : "destroyed: ") << engine->errors();
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("the given window gone under the engine, %zu times: it ended %.3f s to %.3f s later (median %.3f s)\n",
              seconds.size(), seconds.front(), seconds.back(), seconds[seconds.size() / 2]);
}

TEST_F(EngineDisplay, RootDrawsIntoTheRootWindow) {
  auto engine = start({"-root", "-seed", "4"});
  EXPECT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 800, 600) > 0; }))
      << engine->errors();
  EXPECT_EQ(VGFindWindowNamed(mDisplay, "VeinGlow"), 0u);
  engine->signal(SIGTERM);
  EXPECT_EQ(engine->waitFor(5), 128 + SIGTERM);
  // The root keeps the last frame; paint it black again for the tests that follow.
  XClearWindow(mDisplay, DefaultRootWindow(mDisplay));
  XSync(mDisplay, False);
}

TEST_F(EngineDisplay, TheScreenSaversWindowWinsOverTheRoot) {
  Window window = makeWindow(240, 180);
  const int rootBefore = VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 300, 250, 400, 300);
  auto engine = start({"-root", "-seed", "9"}, std::to_string(window));
  EXPECT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, window, 0, 0, 240, 180) > 0; }))
      << engine->errors();
  // Nothing is drawn into the root outside that window.
  EXPECT_EQ(VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 300, 250, 400, 300), rootBefore);
  engine->signal(SIGTERM);
  EXPECT_EQ(engine->waitFor(5), 128 + SIGTERM);
  XDestroyWindow(mDisplay, window);
}

// Then the engine dies by that signal, as XScreenSaver's hacks do, which its daemon takes for a
// normal end.
TEST_F(EngineDisplay, EachEndingSignalStopsTheViewsAndEndsByThatSignal) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    auto engine = start({"-geometry", "320x240+0+0", "-nodes", "200"});
    ASSERT_NE(waitForDrawnWindow(*engine, 320, 240), 0u);
    engine->signal(signalNumber);
    EXPECT_EQ(engine->waitFor(10), 128 + signalNumber) << "signal " << signalNumber << ": " << engine->errors();
  }
  // Drawing into someone else's window ends the same way.
  Window window = makeWindow(160, 120);
  auto engine = start({"-window-id", hex(window)});
  ASSERT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, window, 0, 0, 160, 120) > 0; }));
  engine->signal(SIGTERM);
  EXPECT_EQ(engine->waitFor(10), 128 + SIGTERM);
  XDestroyWindow(mDisplay, window);
}

// The largest network: a tick's routing pass and the frame's draw each last about half a second
// or more. A signal during the frame's pass ends the run without that frame.
TEST_F(EngineDisplay, SigtermDuringARoutingPassOfTheLargestNetworkEndsTheWindowWithoutWaitingForIt) {
  const std::string nodes = kVGLargestNetworkNodes;
  auto engine = start({"-geometry", "320x240+0+0", "-nodes", nodes, "-seed", "8"});
  ASSERT_NE(waitForDrawnWindow(*engine, 320, 240), 0u);
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  while (VGCountThreads(engine->pid(), "VeinGlow route", 'R') == 0 && engine->running() && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto signalled = Clock::now();
  engine->signal(SIGTERM);
  const std::optional<int> status = engine->waitFor(30);
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  std::printf("SIGTERM during a routing pass of a window of %s nodes: it ended %.3f s after the signal\n",
              nodes.c_str(), seconds);
  EXPECT_EQ(status, 128 + SIGTERM) << engine->errors();
  // How soon is printed, not asserted: a test cannot judge a time on a machine it does not know.
  // That the searches under way give up is checked where they do it (tests/test_end_request.cpp).
}

TEST_F(EngineDisplay, SOpensTheSettingsSheetWhileTheWindowRunsOn) {
  auto engine = start({"-geometry", "320x240+0+0", "-nodes", "30"}, std::nullopt, true);
  Window window = waitForDrawnWindow(*engine, 320, 240);
  ASSERT_NE(window, 0u);
  VGSendKey(mDisplay, window, XK_s);
  EXPECT_TRUE(VGWaitUntil(10, [&] { return VGFindWindowNamed(mDisplay, "VeinGlow Settings") != 0; })) << engine->errors();
  EXPECT_TRUE(engine->running());
  VGSendKey(mDisplay, window, XK_q);
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

// A tick of the largest network outlasts a frame, so the frame timer is due at every turn of the
// loop; the sheet draws and takes its keys between the frames all the same. Most of a drawn sheet
// is its background; one never drawn shows the network that lies under it.
TEST_F(EngineDisplay, AtTheLargestNetworkTheSheetDrawsAndOkSavesWhatWasTyped) {
  const std::string nodes = kVGLargestNetworkNodes;
  // Away from the sheet, where no tooltip opens over it.
  XWarpPointer(mDisplay, 0, DefaultRootWindow(mDisplay), 0, 0, 0, 0, 799, 599);
  XSync(mDisplay, False);
  auto engine = start({"-geometry", "320x240+0+0", "-nodes", nodes, "-seed", "8", "-fps"}, std::nullopt, true);
  Window window = waitForDrawnWindow(*engine, 320, 240);
  ASSERT_NE(window, 0u);
  // A second of frames, to tell how long they are.
  ASSERT_TRUE(VGWaitUntil(60, [&] { return !FpsLineFigures(engine->output(), " fps").empty() || !engine->running(); }));
  const std::vector<double> frameRates = FpsLineFigures(engine->output(), " fps");
  using Clock = std::chrono::steady_clock;
  const auto asked = Clock::now();
  VGSendKey(mDisplay, window, XK_s);
  Window sheet = 0;
  const bool drawn = VGWaitUntil(30, [&] {
    if (!engine->running()) return true;
    if (sheet == 0) sheet = VGFindWindowNamed(mDisplay, "VeinGlow Settings");
    XWindowAttributes attributes;
    if (sheet == 0 || XGetWindowAttributes(mDisplay, sheet, &attributes) == 0) return false;
    const int area = attributes.width * attributes.height;
    return VGCountPixelsOfColour(mDisplay, sheet, 0, 0, attributes.width, attributes.height, kVGSheetBackground, 2) > area / 2;
  });
  const double drawnAfter = std::chrono::duration<double>(Clock::now() - asked).count();
  ASSERT_TRUE(drawn && engine->running()) << "the sheet was not drawn: " << engine->errors();

  // The node field has the focus: its text goes, a new number comes, and Return is OK.
  const auto typed = Clock::now();
  std::vector<KeySym> keys = {XK_End};
  keys.insert(keys.end(), 8, XK_BackSpace);
  keys.insert(keys.end(), {XK_3, XK_7, XK_Return});
  for (KeySym key : keys) VGSendKey(mDisplay, sheet, key);
  const std::string file = mConfig + "/veinglow/" + VGBundle::bundleForClass().bundleIdentifier() + ".ini";
  EXPECT_TRUE(VGWaitUntil(30, [&] { return VGKeyValueFile::read(file).count("numNodes") != 0 || !engine->running(); }));
  const double savedAfter = std::chrono::duration<double>(Clock::now() - typed).count();
  EXPECT_EQ(VGKeyValueFile::read(file), (VGKeyValueMap{{"numNodes", "37"}})) << engine->errors();
  std::printf("%s nodes at %.1f frames a second: the sheet drew %.3f s after s, and what was typed was saved "
              "%.3f s after its keys\n",
              nodes.c_str(), frameRates.empty() ? 0.0 : frameRates.back(), drawnAfter, savedAfter);
  VGSendKey(mDisplay, window, XK_q);
  EXPECT_EQ(engine->waitFor(10), 0) << engine->errors();
}

TEST_F(EngineDisplay, TheSettingsModeShowsTheSheetBesideAPreviewAndEndsWithIt) {
  auto engine = start({"-settings"}, std::nullopt, true);
  Window sheet = 0;
  ASSERT_TRUE(VGWaitUntil(10, [&] {
    sheet = VGFindWindowNamed(mDisplay, "VeinGlow Settings");
    return sheet != 0 || !engine->running();
  }));
  ASSERT_NE(sheet, 0u) << engine->errors();
  Window preview = VGFindWindowNamed(mDisplay, "VeinGlow preview");
  ASSERT_NE(preview, 0u);
  EXPECT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, preview, 0, 0, 400, 300) > 0; }));
  // Closing the sheet is its Cancel: the sheet ends, and the program with it.
  VGSendDeleteWindow(mDisplay, sheet);
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

// The X server goes away under the engine, in the middle of a frame: the engine says so and ends
// with 0, also once GTK, which has a handler of its own for a lost connection, has started for
// the settings sheet.
TEST_F(EngineDisplay, ALostXServerEndsTheProgramWithItsOwnLine) {
  // Where the engine waits when the server dies varies, so each mode is tried twice.
  for (const char* mode : {"-geometry", "-settings", "-geometry", "-settings"}) {
    SCOPED_TRACE(mode);
    auto server = std::make_unique<VGXvfbServer>(640, 480);
    ASSERT_TRUE(server->isRunning()) << server->failure();
    const bool settings = std::string(mode) == "-settings";
    std::vector<std::string> args = {mode};
    if (!settings) args.push_back("640x480+0+0");
    auto engine = start(args, std::nullopt, true, server.get());
    Display* display = XOpenDisplay(server->displayName().c_str());
    ASSERT_NE(display, nullptr);
    // Once a frame is on screen: Mesa itself may crash when the server goes while it makes the
    // window's surface.
    EXPECT_TRUE(VGWaitUntil(10, [&] {
      if (!engine->running()) return true;
      if (settings && VGFindWindowNamed(display, "VeinGlow Settings") == 0) return false;
      Window drawn = VGFindWindowNamed(display, settings ? "VeinGlow preview" : "VeinGlow");
      return drawn != 0 && VGCountWhitePixels(display, drawn, 0, 0, 400, 300) > 0;
    }));
    // This process lets go of the server first: its own connection must not be the one lost.
    XCloseDisplay(display);
    ASSERT_TRUE(engine->running()) << engine->errors();
    // A stopped server takes no more of a frame's image, so the engine waits inside its swap
    // when the server dies.
    kill(server->pid(), SIGSTOP);
    usleep(300000);
    kill(server->pid(), SIGKILL);
    server.reset();
    EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
    EXPECT_NE(engine->errors().find("the connection to the X server is lost"), std::string::npos) << engine->errors();
  }
}

TEST_F(EngineDisplay, FullscreenAndTheSaverCoverTheMonitorAndHideThePointer) {
  for (const char* mode : {"-fullscreen", "-saver"}) {
    SCOPED_TRACE(mode);
    // The pointer over the bare root shows the server's own cursor.
    XWarpPointer(mDisplay, 0, DefaultRootWindow(mDisplay), 0, 0, 0, 0, 400, 300);
    XSync(mDisplay, False);
    ASSERT_GT(VGVisibleCursorPixels(mDisplay), 0);
    auto engine = start({mode, "-nodes", "30"});
    Window window = waitForDrawnWindow(*engine, 800, 600);
    ASSERT_NE(window, 0u);
    expectSize(window, 800, 600);
    EXPECT_EQ(VGVisibleCursorPixels(mDisplay), 0);
    VGSendKey(mDisplay, window, XK_Escape);
    EXPECT_EQ(engine->waitFor(5), 0);
    EXPECT_GT(VGVisibleCursorPixels(mDisplay), 0);
  }
}

// xdotool sends its input through the server as a user's keyboard and mouse would (XTEST), to
// whichever window has the focus or the pointer.
int RunXdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), VGFindTool("xdotool"));
  return VGRunProgram(args, nullptr, nullptr, {{"DISPLAY", display}}, 20);
}

// A pointer that trembles by a pixel, to and fro, over a while.
void Tremble(const std::string& display) {
  for (const auto& [x, y] : {std::pair{401, 300}, {400, 300}, {400, 301}, {401, 301}, {400, 300}}) {
    RunXdotool(display, {"mousemove", std::to_string(x), std::to_string(y)});
    usleep(100000);
  }
}

const std::vector<std::pair<const char*, std::vector<std::string>>> kUsersReturn = {
    {"a key", {"key", "a"}},
    {"a button", {"click", "1"}},
    {"a wheel", {"click", "5"}},
    {"a motion of 7 pixels", {"mousemove", "407", "300"}},
    {"a motion of 4 and 4 pixels", {"mousemove", "404", "304"}},
};

// -saver ends with status 0 at the user's return, and only then: a pointer that trembles by a
// pixel is not the user. The keys reach the saver although another window had the focus when
// it started (a terminal, say).
TEST_F(EngineDisplay, TheSaverEndsWithStatus0AtTheUsersReturnAndNotAtATremble) {
  if (VGFindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/deps installs it)";
  for (const auto& [what, input] : kUsersReturn) {
    SCOPED_TRACE(what);
    ASSERT_EQ(RunXdotool(sServer->displayName(), {"mousemove", "400", "300"}), 0);
    Window focused = makeWindow(100, 100);
    ASSERT_TRUE(VGWaitUntil(10, [&] {
      XWindowAttributes attributes;
      return XGetWindowAttributes(mDisplay, focused, &attributes) != 0 && attributes.map_state == IsViewable;
    }));
    XSetInputFocus(mDisplay, focused, RevertToPointerRoot, CurrentTime);
    XSync(mDisplay, False);
    auto engine = start({"-saver", "-nodes", "30"});
    ASSERT_NE(waitForDrawnWindow(*engine, 800, 600), 0u);
    Tremble(sServer->displayName());
    ASSERT_TRUE(engine->running()) << "a tremble of one pixel ended the saver";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(RunXdotool(sServer->displayName(), input), 0);
    EXPECT_EQ(engine->waitFor(10), 0) << engine->errors();
    std::printf("-saver ended %.3f s after %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), what);
    XDestroyWindow(mDisplay, focused);
    XSync(mDisplay, False);
  }
}

// The window of the program's own still ends only at Escape or q, and someone else's window
// never by itself: the same input leaves them running.
TEST_F(EngineDisplay, OnlyTheSaverEndsAtTheUsersReturn) {
  if (VGFindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/deps installs it)";
  for (const char* mode : {"-geometry", "-root"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(RunXdotool(sServer->displayName(), {"mousemove", "400", "300"}), 0);
    std::vector<std::string> args = {mode, "-nodes", "30"};
    if (std::string(mode) == "-geometry") args.insert(args.begin() + 1, "800x600+0+0");
    auto engine = start(args);
    if (std::string(mode) == "-geometry") {
      ASSERT_NE(waitForDrawnWindow(*engine, 800, 600), 0u);
    } else {
      ASSERT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 800, 600) > 0; }));
    }
    for (const auto& [what, input] : kUsersReturn) {
      RunXdotool(sServer->displayName(), input);
      RunXdotool(sServer->displayName(), {"mousemove", "400", "300"});
    }
    RunXdotool(sServer->displayName(), {"mousemove", "700", "500"});
    usleep(500000);
    EXPECT_TRUE(engine->running()) << engine->errors();
    if (std::string(mode) == "-geometry") {
      // The keys did reach it: Escape still ends it.
      RunXdotool(sServer->displayName(), {"key", "Escape"});
      EXPECT_EQ(engine->waitFor(10), 0) << engine->errors();
    } else {
      engine->signal(SIGTERM);
      EXPECT_EQ(engine->waitFor(10), 128 + SIGTERM) << engine->errors();
    }
  }
}

// Under a tick rate, the step timer and the frames together tick at most that often: also below
// the frame rate, where the frames alone would tick faster. A small network runs thousands of
// ticks a second unlimited, so a rate not applied shows at once.
TEST_F(EngineDisplay, TheTickRateHoldsTheTicksAtOrUnderIt) {
  for (int rate : {10, 90}) {
    SCOPED_TRACE(rate);
    auto engine = start({"-geometry", "240x180+0+0", "-nodes", "12", "-fps", "-tick-rate", std::to_string(rate)});
    ASSERT_TRUE(VGWaitUntil(20, [&] { return FpsLineFigures(engine->output(), " ticks/s").size() >= 3 || !engine->running(); }));
    VGSendKey(mDisplay, VGFindWindowNamed(mDisplay, "VeinGlow"), XK_q);
    EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
    const std::vector<double> figures = FpsLineFigures(engine->output(), " ticks/s");
    ASSERT_GE(figures.size(), 3u) << engine->output();
    for (double figure : figures) {
      // Each figure is over a second or a little more: the rate, and the pacer's allowance, which
      // a figure rounded to whole ticks may show as one more.
      EXPECT_LE(figure, rate + VeinGlowTickPacer(rate).allowance() + 1.0) << engine->output();
      EXPECT_GT(figure, 0.0) << engine->output();
    }
  }
}

// The options that XScreenSaver's hacks take: -display picks the server, -window is the window
// of the default mode, -no-fps undoes -fps, -install and -visual are taken and left unused.
TEST_F(EngineDisplay, TheHacksConventionalOptions) {
  auto engine = std::make_unique<VGChildProcess>(
      std::vector<std::string>{VGChildProcess::enginePath(), "-fullscreen", "-window", "-geometry", "240x180+0+0",
                               "-display", sServer->displayName(), "-install", "-visual", "default", "-fps", "-no-fps",
                               "-nodes", "20"},
      std::map<std::string, std::optional<std::string>>{{"DISPLAY", std::nullopt}, {"XDG_CONFIG_HOME", mConfig},
                                                        {"XSCREENSAVER_WINDOW", std::nullopt}});
  Window window = waitForDrawnWindow(*engine, 240, 180);
  ASSERT_NE(window, 0u);
  expectSize(window, 240, 180);
  // A second and more of frames and no line of figures.
  EXPECT_FALSE(VGWaitUntil(1.5, [&] { return engine->output().find("fps") != std::string::npos; })) << engine->output();
  VGSendKey(mDisplay, window, XK_q);
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();

  // A display that cannot be opened is said by its name, also where the plain window would go
  // offscreen for want of any display.
  std::string out, err;
  EXPECT_EQ(VGRunProgram({VGChildProcess::enginePath(), "-display", ":9999"}, &out, &err,
                         {{"XDG_CONFIG_HOME", mConfig}, {"XSCREENSAVER_WINDOW", std::nullopt}}, 20),
            1);
  EXPECT_NE(err.find("veinglow: cannot open the display :9999"), std::string::npos) << err;
  EXPECT_EQ(out.find("frames"), std::string::npos) << out;
}

// -root draws into the virtual root that a window manager or screen saver has put over the real
// one, named by the __SWM_VROOT property of a child of the root.
TEST_F(EngineDisplay, RootHonoursAVirtualRoot) {
  Window decoy = makeWindow(100, 100);  // a child of the root without the property
  Window virtualRoot = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 800, 600, 0, 0, 0);
  Atom property = XInternAtom(mDisplay, "__SWM_VROOT", False);
  XChangeProperty(mDisplay, virtualRoot, property, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&virtualRoot), 1);
  XMapRaised(mDisplay, virtualRoot);
  XSync(mDisplay, False);
  const int rootBefore = VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 800, 600);
  auto engine = start({"-root", "-seed", "6"});
  EXPECT_TRUE(VGWaitUntil(10, [&] { return VGCountWhitePixels(mDisplay, virtualRoot, 0, 0, 800, 600) > 0; }))
      << engine->errors();
  engine->signal(SIGTERM);
  EXPECT_EQ(engine->waitFor(5), 128 + SIGTERM);
  // The real root under it was left alone.
  XUnmapWindow(mDisplay, virtualRoot);
  XSync(mDisplay, False);
  EXPECT_EQ(VGCountWhitePixels(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 800, 600), rootBefore);
  XDestroyWindow(mDisplay, virtualRoot);
  XDestroyWindow(mDisplay, decoy);
  XSync(mDisplay, False);
}

TEST_F(EngineDisplay, ItsOwnWindowFollowsAResize) {
  auto engine = start({"-geometry", "200x150+0+0", "-seed", "7"});
  Window window = waitForDrawnWindow(*engine, 200, 150);
  ASSERT_NE(window, 0u);
  // A window manager lets the user resize it: its hints fix no size.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(mDisplay, window, &hints, &supplied), 0);
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0);
  XResizeWindow(mDisplay, window, 500, 400);
  XSync(mDisplay, False);
  // A new view for the new size spreads its nodes over all of it: right of the old width, and
  // above the old view's frame, which would stay in the lower left corner of the grown surface.
  EXPECT_TRUE(VGWaitUntil(10, [&] {
    return VGCountWhitePixels(mDisplay, window, 200, 0, 300, 400) > 0 && VGCountWhitePixels(mDisplay, window, 0, 0, 500, 250) > 0;
  })) << engine->errors();
  EXPECT_TRUE(engine->running());
  VGSendKey(mDisplay, window, XK_q);
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

// In a window of a settings dialog's preview, the -fps line is set on several rows in the small
// font, every row inside the view.
TEST_F(EngineDisplay, TheFpsLineFitsAPreviewSizedView) {
  Window window = makeWindow(200, 150);
  auto engine = start({"-window-id", hex(window), "-fps", "-nodes", "6", "-no-turnover", "-seed", "3"});
  ASSERT_TRUE(VGWaitUntil(10, [&] { return engine->output().find("fps") != std::string::npos || !engine->running(); }));
  const unsigned long textColour = 0xffff99;
  // The text's rows, as the band of pixel rows that hold its colour; none in the last margin.
  int firstRow = -1, lastRow = -1;
  EXPECT_TRUE(VGWaitUntil(5, [&] {
    firstRow = lastRow = -1;
    for (int y = 0; y < 150; ++y) {
      if (VGCountPixelsOfColour(mDisplay, window, 0, y, 200, 1, textColour, 8) == 0) continue;
      if (firstRow < 0) firstRow = y;
      lastRow = y;
    }
    return lastRow - firstRow >= 20;  // three rows of seven dots with gaps between: 27 pixel rows
  })) << firstRow << " to " << lastRow;
  EXPECT_EQ(VGCountPixelsOfColour(mDisplay, window, 192, 0, 8, 150, textColour, 8), 0);
  engine->signal(SIGTERM);
  EXPECT_EQ(engine->waitFor(5), 128 + SIGTERM);
  XDestroyWindow(mDisplay, window);
}

}  // namespace
