// labels: display
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/offscreen/OffscreenGLContext.h"
#include "app/x11/XWindowGLContext.h"
#include "support/XvfbServer.h"

namespace {

// Opens its own X connection, makes a window context, clears it to green, swaps and checks that
// the window shows green; then releases everything, the X connection last.
void DrawGreenIntoAWindow(const VGXvfbServer& server) {
  Display* display = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  {
    auto context = VGMakeWindowGLContext(display, window);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->makeCurrentContext());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    GLint doubleBuffered = 0;
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_TRUE(doubleBuffered);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    context->flushBuffer();
    glFinish();
    VGGLContext::clearCurrentContext();

    XSync(display, False);
    XImage* shown = XGetImage(display, window, 10, 10, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    const unsigned long pixel = XGetPixel(shown, 0, 0);
    XDestroyImage(shown);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(pixel & info->green_mask, info->green_mask);
    EXPECT_EQ(pixel & info->red_mask, 0ul);
    XFree(info);
  }
  XDestroyWindow(display, window);
  VGReleaseWindowGLDisplay(display);
  XCloseDisplay(display);
}

class WindowGLContext : public ::testing::Test {
 protected:
  // Releasing an X display terminates its EGL display, and Mesa then unloads its driver along
  // with the driver's small one-time leaks, which the leak checker could no longer name. The
  // offscreen display, initialised once and kept for the process's life, keeps the same driver
  // loaded, so those leaks stay attributed to Mesa.
  static void SetUpTestSuite() { VGOffscreenGLContext::make(1, 1); }
};

TEST_F(WindowGLContext, DrawsIntoTheWindowAndSwapsItOnScreen) {
  VGXvfbServer server(320, 240);
  if (!server.isRunning()) GTEST_SKIP() << server.failure();
  DrawGreenIntoAWindow(server);
}

// Once released, an X display's EGL display is made afresh for the next connection, even when
// that connection reuses the old one's address.
TEST_F(WindowGLContext, AReleasedDisplayCanBeOpenedAgain) {
  VGXvfbServer server(320, 240);
  if (!server.isRunning()) GTEST_SKIP() << server.failure();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    DrawGreenIntoAWindow(server);
  }
}

}  // namespace
