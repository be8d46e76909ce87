// labels: display
// The engine's X connection: errors of requests on it do not end the program, and those that do
// not concern a vanished window are said in the log.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool) would clash.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "app/x11/XWindows.h"
#include "platform/Log.h"
#include "support/XvfbServer.h"

namespace {
// The connection stays open for the life of the process, and its watcher ends the process when
// the server goes, so the server lives as long as the program.
VGXvfbServer& Server() {
  static VGXvfbServer server(320, 240);
  return server;
}
}  // namespace

TEST(XWindows, AnErrorThatConcernsNoWindowIsLoggedOnceForEachKind) {
  if (!Server().isRunning()) GTEST_SKIP() << Server().failure();
  setenv("DISPLAY", Server().displayName().c_str(), 1);
  std::unique_ptr<VGXDisplay> x = VGXDisplay::open();
  ASSERT_NE(x, nullptr);
  Display* display = x->display();
  VGLogCapture log;
  const Pixmap noSuchPixmap = 0x1fffff0;
  XFreePixmap(display, noSuchPixmap);
  XFreePixmap(display, noSuchPixmap + 1);  // the same kind again: no second line
  XSync(display, False);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.count("veinglow: X error BadPixmap"), 1) << log.lines()[0];
  EXPECT_EQ(log.count(", request 54.0, resource 0x1fffff0"), 1) << log.lines()[0];
  // Another kind is said too; a window that is none of the engine's is not.
  XFreeColormap(display, noSuchPixmap);
  XUnmapWindow(display, noSuchPixmap);
  XSync(display, False);
  EXPECT_EQ(log.count("veinglow: X error BadColor"), 1);
  EXPECT_EQ(log.count("BadWindow"), 0);
  EXPECT_EQ(log.lines().size(), 2u);
  x.reset();
}
