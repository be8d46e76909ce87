// labels: display
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool) would clash.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LargestNetwork.h"
#include "support/SheetLook.h"
#include "support/SwayServer.h"
#include "support/WaitUntil.h"
#include "support/WaylandTestWindow.h"
#include "support/WaylandVirtualPointer.h"
#include "support/XScreenshot.h"
#include "support/XvfbServer.h"
#ifdef VEINGLOW_WAYLAND
#include "app/wayland/WaylandDisplay.h"
#endif

namespace {

// Each test starts a headless compositor of its own and the engine as its client.
class EngineWayland : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VEINGLOW_WAYLAND
    GTEST_SKIP() << "this build has no Wayland front end";
#endif
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype"}) {
      if (VGFindTool(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/deps --test installs it)";
    }
    char folder[] = "/tmp/veinglow-wayland-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    mConfig = folder;
  }
  void TearDown() override {
    if (!mConfig.empty()) std::system(("rm -rf '" + mConfig + "'").c_str());
  }

  // The compositor for this test; the test is skipped when it cannot start.
  VGSwayServer& compositor(const std::vector<VGSwayOutput>& outputs = {VGSwayOutput{}}) {
    mSway = std::make_unique<VGSwayServer>(outputs);
    return *mSway;
  }

  // withGtk: the run starts GTK, whose one-time allocations the leak checker cannot tell from
  // leaks (see the X display tests).
  std::unique_ptr<VGChildProcess> start(std::vector<std::string> args, bool withGtk = false) {
    args.insert(args.begin(), VGChildProcess::enginePath());
    auto env = mSway->clientEnvironment();
    env["XDG_CONFIG_HOME"] = mConfig;
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (withGtk && asan != nullptr) env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    if (withGtk) env["GTK_THEME"] = kVGSheetTheme;
    return std::make_unique<VGChildProcess>(args, env);
  }

  VGRGBScreenshot shot(const std::string& output) {
    VGRGBScreenshot image;
    EXPECT_TRUE(mSway->screenshot(output, image)) << "grim failed on " << output;
    return image;
  }

  // Waits until the output's picture passes the check (a new picture every look).
  template <typename Check>
  bool waitForPicture(const std::string& output, Check check, double seconds = 15) {
    return VGWaitUntil(seconds, [&] {
      VGRGBScreenshot image;
      return mSway->screenshot(output, image) && check(image);
    });
  }

  static bool showsNodes(const VGRGBScreenshot& image) { return image.countWhite() > 0; }

  // The key, typed by a virtual keyboard. The compositor announces a new keyboard to its clients
  // only as it appears, so the key waits a moment for the engine to take that keyboard; under
  // load the first try may still be too early. The seconds from the key that ended the engine
  // to its end, or none.
  std::optional<double> typeUntilEnded(VGChildProcess& engine, const std::vector<std::string>& key) {
    for (int attempt = 0; attempt < 5 && engine.running(); ++attempt) {
      std::vector<std::string> argv = {"wtype", "-s", std::to_string(300 * (attempt + 1))};
      argv.insert(argv.end(), key.begin(), key.end());
      mSway->runTool(argv);
      const auto typed = std::chrono::steady_clock::now();
      if (VGWaitUntil(2, [&] { return !engine.running(); })) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
      }
    }
    return std::nullopt;
  }

  // The seconds from the input to the engine's end, or none when it has not ended in a while.
  template <typename Input>
  static std::optional<double> endsAfter(VGChildProcess& engine, Input input) {
    input();
    const auto sent = std::chrono::steady_clock::now();
    if (!VGWaitUntil(5, [&] { return !engine.running(); })) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  }

  std::string tree() {
    std::string out;
    mSway->runTool({"swaymsg", "-t", "get_tree", "-r"}, &out);
    return out;
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string mConfig;
  std::unique_ptr<VGSwayServer> mSway;
};

#define REQUIRE_COMPOSITOR(sway) \
  if (!(sway).isRunning()) GTEST_SKIP() << (sway).failure()

bool EndedCleanly(const std::optional<int>& status) {
  // After the orderly stop the engine ends by the signal itself, as on X11.
  return status == 128 + SIGTERM;
}

TEST_F(EngineWayland, AWindowShowsWhiteNodesOnBlackAndANewSizeGetsANewView) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-seed", "3", "-nodes", "40", "-no-turnover", "-no-death"});
  // The compositor tiles the window over the whole output.
  ASSERT_TRUE(waitForPicture("HEADLESS-1", [](const VGRGBScreenshot& image) {
    return image.countWhite() > 0 && image.countNear(0, 0, image.width, image.height, 0, 0, 0) > image.width * image.height / 2;
  })) << engine->errors();
  const std::string listed = tree();
  EXPECT_EQ(count(listed, "\"app_id\": \"veinglow\""), 1) << listed;
  EXPECT_EQ(count(listed, "\"name\": \"VeinGlow\""), 1) << listed;

  // Another window takes the right half: the engine's window is half as wide, and its new view
  // keeps within it.
  {
    VGWaylandTestWindow other(sway.socketPath(), 255, 0, 0);
    ASSERT_TRUE(other.isShown());
    EXPECT_TRUE(waitForPicture("HEADLESS-1", [&](const VGRGBScreenshot& image) {
      other.pump(0.01);
      return image.countNear(320, 0, 320, 480, 255, 0, 0) == 320 * 480 && image.countWhite(0, 0, 320, 480) > 0;
    }));
    ASSERT_TRUE(engine->running()) << engine->errors();
  }
  // Alone again, at the whole width: a view of the half width would leave the right half black.
  EXPECT_TRUE(waitForPicture("HEADLESS-1", [](const VGRGBScreenshot& image) {
    return image.countWhite(330, 0, 310, 480) > 0 && image.countNear(320, 0, 320, 480, 255, 0, 0) == 0;
  }));
  EXPECT_TRUE(engine->running()) << engine->errors();
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
}

// The output's scale goes from 1 to 2 under a running window: the window gets buffers of the new
// scale and a view whose nodes keep their size in logical points, four times the pixels each.
TEST_F(EngineWayland, AWindowFollowsTheScaleOfItsOutput) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-seed", "5", "-nodes", "30", "-no-turnover", "-no-death"});
  VGRGBScreenshot before, after;
  ASSERT_TRUE(VGWaitUntil(15, [&] { return sway.screenshot("HEADLESS-1", before) && showsNodes(before); }))
      << engine->errors();
  ASSERT_EQ(sway.runTool({"swaymsg", "output", "HEADLESS-1", "scale", "2"}), 0);
  // Early on the connections are too light to show, so the white is the nodes'.
  ASSERT_TRUE(VGWaitUntil(15, [&] {
    return sway.screenshot("HEADLESS-1", after) && after.countWhite() > 2.5 * before.countWhite();
  })) << "white pixels at scale 1: " << before.countWhite() << ", at scale 2: " << after.countWhite();
  EXPECT_EQ(after.width, 640);  // the same output, at twice the pixels per point
  // Drawn at the output's own resolution, not at half of it and scaled up by the compositor.
  EXPECT_GT(after.squaresWithDetail(2), 100);
  EXPECT_TRUE(engine->running()) << engine->errors();
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
}

TEST_F(EngineWayland, EscapeOrQQuits) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  for (const std::vector<std::string>& key : {std::vector<std::string>{"-k", "Escape"}, std::vector<std::string>{"q"}}) {
    SCOPED_TRACE(key.back());
    auto engine = start({"-nodes", "30"});
    ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
    typeUntilEnded(*engine, key);
    EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
  }
}

TEST_F(EngineWayland, SigtermStopsTheViewsAndEndsByThatSignal) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  for (const char* mode : {"-geometry", "-background"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode, "-nodes", "200"};
    if (std::string(mode) == "-geometry") args.insert(args.begin() + 1, "320x240");
    auto engine = start(args);
    ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
    engine->signal(SIGTERM);
    EXPECT_TRUE(EndedCleanly(engine->waitFor(10))) << engine->errors();
  }
}

// Two outputs, the second at scale 2: one view on each, and on the second every node covers
// four times the pixels, as it keeps its size in logical points.
TEST_F(EngineWayland, FullscreenShowsOneNetworkOnEachOutputAtItsScale) {
  VGSwayServer& sway = compositor({{640, 480, 1}, {640, 480, 2}});
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-fullscreen", "-nodes", "30", "-no-turnover", "-no-death", "-seed", "11"});
  VGRGBScreenshot first, second;
  ASSERT_TRUE(VGWaitUntil(15, [&] {
    return sway.screenshot("HEADLESS-1", first) && sway.screenshot("HEADLESS-2", second) && showsNodes(first) &&
           showsNodes(second);
  })) << engine->errors();
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(second.width, 640);
  const std::string listed = tree();
  EXPECT_EQ(count(listed, "\"app_id\": \"veinglow\""), 2) << listed;
  // Thirty 6 by 6 squares on the first output, thirty of 12 by 12 on the second (early on the
  // connections are too light to show, and packages are coloured).
  const double ratio = static_cast<double>(second.countWhite()) / first.countWhite();
  std::printf("white pixels at scale 1: %d, at scale 2: %d (ratio %.2f)\n", first.countWhite(), second.countWhite(),
              ratio);
  EXPECT_GT(ratio, 2.5);
  EXPECT_LT(ratio, 6.0);
  // Drawn at the output's own resolution, not at half of it and scaled up by the compositor.
  std::printf("2x2 squares with detail at scale 2: %d\n", second.squaresWithDetail(2));
  EXPECT_GT(second.squaresWithDetail(2), 100);
  typeUntilEnded(*engine, {"-k", "Escape"});
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

TEST_F(EngineWayland, TheBackgroundIsDrawnBelowANormalWindowOnEveryOutput) {
  VGSwayServer& sway = compositor({{640, 480, 1}, {640, 480, 1}});
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-background", "-nodes", "30", "-seed", "12"});
  ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
  ASSERT_TRUE(waitForPicture("HEADLESS-2", showsNodes)) << engine->errors();
  EXPECT_EQ(count(tree(), "\"app_id\": \"veinglow\""), 0);  // no window of its own
  {
    // A normal window covers its output; the background goes on beside it and beneath it.
    VGWaylandTestWindow other(sway.socketPath(), 255, 0, 0);
    ASSERT_TRUE(other.isShown());
    VGRGBScreenshot first, second;
    EXPECT_TRUE(VGWaitUntil(15, [&] {
      other.pump(0.01);
      if (!sway.screenshot("HEADLESS-1", first) || !sway.screenshot("HEADLESS-2", second)) return false;
      const int allRed = 640 * 480;
      const bool onFirst = first.countNear(0, 0, 640, 480, 255, 0, 0) == allRed && showsNodes(second);
      const bool onSecond = second.countNear(0, 0, 640, 480, 255, 0, 0) == allRed && showsNodes(first);
      return onFirst || onSecond;
    }));
  }
  EXPECT_TRUE(waitForPicture("HEADLESS-1", showsNodes));
  EXPECT_TRUE(waitForPicture("HEADLESS-2", showsNodes));
  ASSERT_TRUE(engine->running()) << engine->errors();
  // Keys do not reach a background, which ends on a signal.
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
}

TEST_F(EngineWayland, SOpensTheSettingsSheetThroughGtksWaylandBackend) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-nodes", "30"}, true);
  ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
  for (int attempt = 0; attempt < 5 && count(tree(), "\"name\": \"VeinGlow Settings\"") == 0; ++attempt) {
    sway.runTool({"wtype", "-s", std::to_string(300 * (attempt + 1)), "s"});
    VGWaitUntil(3, [&] { return count(tree(), "\"name\": \"VeinGlow Settings\"") > 0; });
  }
  EXPECT_EQ(count(tree(), "\"name\": \"VeinGlow Settings\""), 1) << engine->errors();
  EXPECT_TRUE(engine->running());
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();

  // -settings: the sheet beside a preview that draws.
  engine = start({"-settings", "-nodes", "30"}, true);
  EXPECT_TRUE(VGWaitUntil(15, [&] {
    const std::string listed = tree();
    return count(listed, "\"name\": \"VeinGlow Settings\"") == 1 && count(listed, "\"name\": \"VeinGlow preview\"") == 1;
  })) << engine->errors();
  EXPECT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
}

// -saver covers every output and ends with status 0 at the user's return: a key, a button, a
// scroll or the pointer moved beyond a few pixels; a pointer that trembles by a pixel is not the
// user. The window of the program's own, with the same input short of Escape, runs on.
TEST_F(EngineWayland, TheSaverEndsWithStatus0AtTheUsersReturnAndNotAtATremble) {
  VGSwayServer& sway = compositor({{640, 480, 1}, {640, 480, 1}});
  REQUIRE_COMPOSITOR(sway);
  // Made before the engine starts, so that the seat has a pointer when the engine comes.
  VGWaylandVirtualPointer mouse(sway.socketPath());
  ASSERT_TRUE(mouse.isReady()) << "the compositor offers no virtual pointer";
  auto tremble = [&] {
    for (int i = 0; i < 6; ++i) {
      mouse.move(i % 2 == 0 ? 1 : -1, i % 3 == 0 ? 1 : 0);
      usleep(100000);
    }
  };
  // Each way of coming back, and the seconds from it to the saver's end (none: it did not end).
  const std::vector<std::pair<const char*, std::function<std::optional<double>(VGChildProcess&)>>> ways = {
      {"a key", [&](VGChildProcess& engine) { return typeUntilEnded(engine, {"a"}); }},
      {"a button", [&](VGChildProcess& engine) { return endsAfter(engine, [&] { mouse.click(); }); }},
      {"a wheel", [&](VGChildProcess& engine) { return endsAfter(engine, [&] { mouse.scroll(); }); }},
      {"a motion of 7 pixels", [&](VGChildProcess& engine) { return endsAfter(engine, [&] { mouse.move(7, 0); }); }},
      {"a motion of 4 and 4 pixels",
       [&](VGChildProcess& engine) { return endsAfter(engine, [&] { mouse.move(4, 4); }); }},
  };
  for (const auto& [what, comeBack] : ways) {
    SCOPED_TRACE(what);
    auto engine = start({"-saver", "-nodes", "30"});
    VGRGBScreenshot first, second;
    ASSERT_TRUE(VGWaitUntil(15, [&] {
      return sway.screenshot("HEADLESS-1", first) && sway.screenshot("HEADLESS-2", second) && showsNodes(first) &&
             showsNodes(second);
    })) << engine->errors();
    EXPECT_EQ(count(tree(), "\"app_id\": \"veinglow\""), 2);
    tremble();
    ASSERT_TRUE(engine->running()) << "a tremble of one pixel ended the saver";
    const std::optional<double> seconds = comeBack(*engine);
    ASSERT_TRUE(seconds.has_value()) << "the saver did not end";
    std::printf("-saver ended %.3f s after %s\n", *seconds, what);
    EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
  }

  auto engine = start({"-nodes", "30"});
  ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
  tremble();
  mouse.click();
  mouse.scroll();
  mouse.move(50, 50);
  sway.runTool({"wtype", "-s", "600", "a"});
  usleep(500000);
  EXPECT_TRUE(engine->running()) << engine->errors();
  ASSERT_TRUE(typeUntilEnded(*engine, {"-k", "Escape"}).has_value());
  EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
}

// Over the saver the pointer is hidden. Sway draws its cursor into the output's picture (the
// headless outputs have no cursor plane of their own), so a screenshot shows what the user sees.
TEST_F(EngineWayland, TheSaverHidesThePointer) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  VGWaylandVirtualPointer mouse(sway.socketPath());
  ASSERT_TRUE(mouse.isReady()) << "the compositor offers no virtual pointer";
  // Where the cursor is, over the bare output of one colour: what differs from that colour. The
  // compositor draws it once the pointer has moved.
  mouse.move(20, 20);
  VGRGBScreenshot bare;
  int left = 0, top = 0, right = -1, bottom = -1;
  ASSERT_TRUE(VGWaitUntil(10, [&] {
    if (!sway.screenshot("HEADLESS-1", bare)) return false;
    left = bare.width, top = bare.height, right = -1, bottom = -1;
    for (int y = 0; y < bare.height; ++y) {
      for (int x = 0; x < bare.width; ++x) {
        if (std::memcmp(bare.pixel(x, y), bare.pixel(0, 0), 3) == 0) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
    return right >= left && bare.countWhite(left, top, right - left + 1, bottom - top + 1) > 10;
  })) << "no cursor on the bare output";
  std::printf("the cursor covers %dx%d pixels at %d,%d\n", right - left + 1, bottom - top + 1, left, top);
  // Two nodes, far from where the pointer stands: once the saver shows them, the place of the
  // pointer is black, as the saver's own picture is there.
  auto engine = start({"-saver", "-nodes", "2", "-seed", "1", "-no-turnover", "-no-death"});
  const int width = right - left + 1, height = bottom - top + 1;
  VGRGBScreenshot seen;
  ASSERT_TRUE(VGWaitUntil(15, [&] {
    return sway.screenshot("HEADLESS-1", seen) && seen.countWhite() > seen.countWhite(left, top, width, height) &&
           seen.countNear(0, 0, 1, 1, 0, 0, 0) == 1;
  })) << engine->errors();
  EXPECT_TRUE(VGWaitUntil(5, [&] {
    return sway.screenshot("HEADLESS-1", seen) && seen.countNear(left, top, width, height, 0, 0, 0) == width * height;
  })) << "of the cursor's " << width * height << " pixels, " << seen.countNear(left, top, width, height, 0, 0, 0)
      << " are black";
  EXPECT_TRUE(engine->running());
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
}

// As on X11 (tests/test_engine_display.cpp): a tick of the largest network outlasts a frame, and
// the sheet, GTK's own window on the same compositor, draws and answers its keys all the same.
// The compositor shows a window only once it has drawn, and then gives it the keyboard. OK is not
// pressed here: from wtype's keyboard, which brings a keymap of its own at each run, GTK takes
// typed text but acts on none of the keys it binds to actions (Return, BackSpace); Escape, which
// the sheet reads itself, is its Cancel.
TEST_F(EngineWayland, AtTheLargestNetworkTheSheetDrawsAndAnswers) {
  const std::string nodes = kVGLargestNetworkNodes;
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  auto engine = start({"-nodes", nodes, "-seed", "8"}, true);
  ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes, 60)) << engine->errors();
  using Clock = std::chrono::steady_clock;
  auto asked = Clock::now();
  auto shown = [&] { return count(tree(), "\"name\": \"VeinGlow Settings\"") > 0; };
  for (int attempt = 0; attempt < 5 && !shown() && engine->running(); ++attempt) {
    sway.runTool({"wtype", "-s", std::to_string(300 * (attempt + 1)), "s"});
    asked = Clock::now();
    VGWaitUntil(6, shown);
  }
  // Its background covers more than a sixth of the output; the network has none of that colour.
  const uint8_t r = (kVGSheetBackground >> 16) & 0xff, g = (kVGSheetBackground >> 8) & 0xff, b = kVGSheetBackground & 0xff;
  const bool drawn = shown() && waitForPicture("HEADLESS-1", [&](const VGRGBScreenshot& image) {
    return image.countNear(0, 0, image.width, image.height, r, g, b, 3) > image.width * image.height / 6;
  }, 30);
  const double drawnAfter = std::chrono::duration<double>(Clock::now() - asked).count();
  ASSERT_TRUE(drawn && engine->running()) << "the sheet was not drawn: " << engine->errors();

  auto typed = Clock::now();
  for (int attempt = 0; attempt < 3 && shown(); ++attempt) {
    sway.runTool({"wtype", "-s", std::to_string(300 * (attempt + 1)), "-k", "Escape"});
    typed = Clock::now();
    VGWaitUntil(10, [&] { return !shown(); });
  }
  const double answeredAfter = std::chrono::duration<double>(Clock::now() - typed).count();
  EXPECT_FALSE(shown()) << "the sheet did not answer Escape: " << engine->errors();
  std::printf("%s nodes on Wayland: the sheet drew %.3f s after the s it took, and went %.3f s after Escape\n",
              nodes.c_str(), drawnAfter, answeredAfter);
  EXPECT_TRUE(engine->running());
  engine->signal(SIGTERM);
  EXPECT_TRUE(EndedCleanly(engine->waitFor(10))) << engine->errors();
}

#ifdef VEINGLOW_WAYLAND
// A compositor that offers no background layer (sway always offers one, so the engine is made to
// overlook it here): -background says so and does not start. The display keeps its connection
// for EGL, so the check runs in a child of its own.
TEST_F(EngineWayland, BackgroundNeedsTheCompositorsBackgroundLayer) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  const std::string socket = sway.socketPath();
  VGChildProcess check([&] {
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    VGWaylandDisplay::ignoreInterfacesForTesting({"zwlr_layer_shell_v1"});
    std::unique_ptr<VGWaylandDisplay> wayland = VGWaylandDisplay::open();
    if (wayland == nullptr) return 2;
    VGEngineOptions options;
    options.mode = VGEngineMode::Background;
    std::string error;
    const bool opened = wayland->openViews(options, error);
    std::fprintf(stderr, "%s", error.c_str());
    return opened ? 3 : 0;
  });
  EXPECT_EQ(check.waitFor(20), 0);
  EXPECT_EQ(check.errors(),
            "the Wayland compositor offers no background layer (zwlr_layer_shell_v1): -background cannot run here");

  // No compositor at all: the program says so and ends with 1.
  std::string err;
  EXPECT_EQ(VGRunProgram({VGChildProcess::enginePath(), "-background"}, nullptr, &err,
                         {{"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt},
                          {"XDG_RUNTIME_DIR", mConfig}, {"XDG_CONFIG_HOME", mConfig}},
                         20),
            1);
  EXPECT_EQ(err, "veinglow: cannot connect to the Wayland compositor\n");
}
#endif

// With both an X server and a compositor named, the engine goes to the compositor unless X11 is
// asked for or the run draws into an X window.
TEST_F(EngineWayland, TheCompositorIsChosenUnlessX11IsAskedForOrImplied) {
  VGSwayServer& sway = compositor();
  REQUIRE_COMPOSITOR(sway);
  VGXvfbServer x(640, 480);
  if (!x.isRunning()) GTEST_SKIP() << x.failure();
  Display* display = XOpenDisplay(x.displayName().c_str());
  ASSERT_NE(display, nullptr);
  auto startOnBoth = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VGChildProcess::enginePath());
    auto env = sway.clientEnvironment();
    env["DISPLAY"] = x.displayName();
    env["XDG_CONFIG_HOME"] = mConfig;
    return std::make_unique<VGChildProcess>(args, env);
  };
  // Nodes in the window's own area (the engine's 320x240 window, or the root).
  auto onX = [&](Window window, int width, int height) {
    return window != 0 && VGCountWhitePixels(display, window, 0, 0, width, height) > 0;
  };

  {
    auto engine = startOnBoth({"-geometry", "320x240", "-nodes", "30"});
    EXPECT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
    EXPECT_EQ(VGFindWindowNamed(display, "VeinGlow"), 0u);
    engine->signal(SIGTERM);
    EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
  }
  {
    auto engine = startOnBoth({"-x11", "-geometry", "320x240", "-nodes", "30"});
    EXPECT_TRUE(VGWaitUntil(15, [&] { return onX(VGFindWindowNamed(display, "VeinGlow"), 320, 240); })) << engine->errors();
    EXPECT_EQ(count(tree(), "\"app_id\": \"veinglow\""), 0);
    engine->signal(SIGTERM);
    EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
  }
  {
    auto engine = startOnBoth({"-root", "-nodes", "30"});
    EXPECT_TRUE(VGWaitUntil(15, [&] { return onX(DefaultRootWindow(display), 640, 480); })) << engine->errors();
    EXPECT_EQ(count(tree(), "\"app_id\": \"veinglow\""), 0);
    engine->signal(SIGTERM);
    EXPECT_TRUE(EndedCleanly(engine->waitFor(5))) << engine->errors();
  }
  XCloseDisplay(display);
}

// The compositor dies under the running engine, once while it may be anywhere and once while
// the compositor is stopped, so that the engine waits on it: the engine says so and ends with 0.
TEST_F(EngineWayland, TheCompositorGoingAwayEndsTheEngineCleanly) {
  // -settings: GTK has a connection of its own to the compositor, and a handler of its own for
  // losing it.
  for (const char* mode : {"-geometry", "-background", "-settings"}) {
    for (bool stoppedFirst : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (stoppedFirst ? ", stopped first" : ""));
      VGSwayServer& sway = compositor();
      REQUIRE_COMPOSITOR(sway);
      std::vector<std::string> args = {mode, "-nodes", "300"};
      if (std::string(mode) == "-geometry") args.insert(args.begin() + 1, "640x480");
      auto engine = start(args, std::string(mode) == "-settings");
      ASSERT_TRUE(waitForPicture("HEADLESS-1", showsNodes)) << engine->errors();
      if (stoppedFirst) {
        kill(sway.pid(), SIGSTOP);
        usleep(300000);
      }
      sway.kill();
      EXPECT_EQ(engine->waitFor(5), 0) << engine->errors();
      EXPECT_NE(engine->errors().find("the connection to the Wayland compositor is lost"), std::string::npos)
          << engine->errors();
    }
  }
}

}  // namespace
