// labels: display
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/XvfbServer.h"
#include "platform/EGLContexts.h"

namespace {

// A window context on the test's own X server: it draws into the window, and a swap shows the
// frame in the window's pixels.
TEST(WindowGLContext, DrawsIntoTheWindowAndSwapsItOnScreen) {
  VGXvfbServer server(320, 240);
  if (!server.isRunning()) GTEST_SKIP() << server.failure();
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
    XVisualInfo templ{};
    templ.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &templ, &count);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(pixel & info->green_mask, info->green_mask);
    EXPECT_EQ(pixel & info->red_mask, 0ul);
    XFree(info);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
