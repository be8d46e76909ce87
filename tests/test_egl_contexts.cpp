/*
 * Checks the OpenGL contexts that views draw with, by making them, drawing plain colours and
 * reading the pixels back. The usual path is to make a context, make it current, clear to a
 * colour, flush, let go of the context and then read the finished frame. Which context is current
 * is state of the whole thread, so the tests that draw release it and check it through EGL
 * directly. The last test follows the same path through a host and a view.
 */
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <EGL/egl.h>

#include "app/offscreen/OffscreenGLContext.h"
#include "app/offscreen/OffscreenHost.h"
#include "app/x11/XWindowGLContext.h"
#include "platform/Log.h"

namespace {

// Fills the context's frame with one colour and finishes it, leaving no context current.
void DrawClear(VGGLContext& context, float r, float g, float b) {
  // A failed ASSERT returns from this helper only; the calling test runs on.
  ASSERT_TRUE(context.makeCurrentContext());
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  context.flushBuffer();
  VGGLContext::clearCurrentContext();
}

TEST(OffscreenGLContext, IsADesktopCompatibilityContextOfTheAskedSize) {
  auto context = VGOffscreenGLContext::make(40, 30);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->width(), 40);
  EXPECT_EQ(context->height(), 30);
  ASSERT_TRUE(context->makeCurrentContext());
  // The bound API is per thread and starts as OpenGL ES, so this shows that desktop GL was bound.
  EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_API));
  // GL sets the viewport from the surface when a context is first made current, so this measures
  // the real surface, not the stored width and height.
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 40);
  EXPECT_EQ(viewport[3], 30);
  // Immediate mode works: a compatibility context, not a core one.
  glBegin(GL_QUADS);
  // One vertex is too few for a quad, so nothing is drawn and only the error state counts.
  glVertex2f(0, 0);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  VGGLContext::clearCurrentContext();
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(OffscreenGLContext, ReadsBackTheFinishedFrameOpaqueAndBottomUp) {
  auto context = VGOffscreenGLContext::make(8, 4);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->makeCurrentContext());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The bottom row only, in translucent red blended as the view blends.
  glEnable(GL_SCISSOR_TEST);
  // The scissor box starts at the lower left and limits glClear: row 0 turns red, rows 1 to 3 stay
  // blue.
  glScissor(0, 0, 8, 1);
  glClearColor(1, 0, 0, 0.25f);
  glClear(GL_COLOR_BUFFER_BIT);
  context->flushBuffer();
  VGGLContext::clearCurrentContext();

  VGRGBAImage image;
  ASSERT_TRUE(context->readFrame(image));
  ASSERT_EQ(image.width, 8);
  ASSERT_EQ(image.height, 4);
  ASSERT_EQ(image.rgba.size(), 8u * 4u * 4u);
  const uint8_t* bottom = image.pixel(3, 0);
  const uint8_t* top = image.pixel(3, 3);
  EXPECT_EQ(bottom[0], 255);
  EXPECT_EQ(bottom[2], 0);
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
  // The surface has no alpha channel: every pixel reads back opaque.
  EXPECT_EQ(bottom[3], 255);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "reading leaves no context current";
}

TEST(OffscreenGLContext, ContextsAreIndependentAndReadingRestoresTheCurrentOne) {
  auto first = VGOffscreenGLContext::make(4, 4);
  auto second = VGOffscreenGLContext::make(6, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  DrawClear(*first, 1, 0, 0);
  DrawClear(*second, 0, 1, 0);

  ASSERT_TRUE(first->makeCurrentContext());
  const EGLContext current = eglGetCurrentContext();
  VGRGBAImage image;
  ASSERT_TRUE(second->readFrame(image));
  EXPECT_EQ(image.width, 6);
  // The last pixel of the 6 by 2 image.
  EXPECT_EQ(image.pixel(5, 1)[1], 255);
  EXPECT_EQ(eglGetCurrentContext(), current);
  // The same image is reused, so the read must replace the 6 by 2 green frame with the red one.
  ASSERT_TRUE(first->readFrame(image));
  EXPECT_EQ(image.pixel(0, 0)[0], 255);
  EXPECT_EQ(image.pixel(0, 0)[1], 0);
  VGGLContext::clearCurrentContext();
}

TEST(OffscreenGLContext, ManyContextsComeAndGoOnTheOneDisplay) {
  // The display stays initialised; making and dropping contexts is cheap and never fails.
  VGLogCapture capture;
  for (int i = 0; i < 20; ++i) {
    // Each context is destroyed at the end of its round, before the next is made.
    auto context = VGOffscreenGLContext::make(16 + i, 16);
    ASSERT_NE(context, nullptr) << i;
    DrawClear(*context, 0.5f, 0.5f, 0.5f);
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST(OffscreenGLContext, SizesBelowOneAreMadeOne) {
  auto context = VGOffscreenGLContext::make(0, -5);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->width(), 1);
  EXPECT_EQ(context->height(), 1);
}

TEST(GLContext, ClearingWithNothingCurrentIsHarmless) {
  VGGLContext::clearCurrentContext();
  VGGLContext::clearCurrentContext();
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(WindowGLContext, NoDisplayOrWindowGivesNoneAndLogsOnce) {
  VGLogCapture capture;
  EXPECT_EQ(VGMakeWindowGLContext(nullptr, 0), nullptr);
  EXPECT_EQ(VGMakeWindowGLContext(nullptr, 0), nullptr);
  EXPECT_EQ(capture.count("VGMakeWindowGLContext: "), 1);
}

// The smallest view: it keeps the context its host gives it.
class PlainView : public ScreenSaverView {
 public:
  explicit PlainView(const VGRect& frame) : ScreenSaverView(frame, false) {}
  std::unique_ptr<VGGLContext> context;
};

TEST(OffscreenHost, HandsOutContextsOfTheViewsSizeAndReadsTheirFrames) {
  VGOffscreenHost host;
  // The fractions are cut off, not rounded: 33.9 by 20.2 gives 33 by 20.
  PlainView view(VGMakeRect(5, 7, 33.9, 20.2));
  // The host must be set before makeGLContext, whose request it counts and answers.
  view.setHost(&host);
  VGRGBAImage image;
  EXPECT_FALSE(host.readFrame(view, image)) << "no context yet";

  view.context = view.makeGLContext();
  ASSERT_NE(view.context, nullptr);
  EXPECT_EQ(host.contextRequestCount(), 1);
  DrawClear(*view.context, 1, 1, 0);
  ASSERT_TRUE(host.readFrame(view, image));
  EXPECT_EQ(image.width, 33);
  EXPECT_EQ(image.height, 20);
  EXPECT_EQ(image.pixel(32, 19)[0], 255);
  EXPECT_EQ(image.pixel(32, 19)[2], 0);

  view.setNeedsDisplay(true);
  EXPECT_EQ(host.needsDisplayCount(), 1);

  // The view owns its context: once it lets go, the host has nothing to read.
  view.context.reset();
  // The host must notice that the context is gone rather than return a dangling pointer.
  EXPECT_EQ(host.contextFor(view), nullptr);
  EXPECT_FALSE(host.readFrame(view, image));
}

}  // namespace
