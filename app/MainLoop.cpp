#include "app/MainLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

#include "app/ViewContext.h"
#include "module/VeinGlowView.h"
#include "platform/GLContext.h"
#include "platform/RepeatingTimer.h"

VGViewRunner::VGViewRunner(VGViewSurface& surface, bool isPreview, bool showFPS)
    : mSurface(surface), mIsPreview(isPreview), mShowFPS(showFPS), mMeter(showFPS) {}

VGViewRunner::~VGViewRunner() { stop(); }

bool VGViewRunner::start(VGSize size) {
  stop();
  mView = VeinGlowView::initWithFrame(VGRect{VGPoint{0.0, 0.0}, size}, mIsPreview);
  if (!mView) return false;
  mView->setHost(this);
  mView->startAnimation();
  scheduleFrames(mView->animationTimeInterval());
  return true;
}

void VGViewRunner::stop() {
  mFrameTimer.reset();
  if (!mView) return;
  mView->stopAnimation();
  mView->setHost(nullptr);
  mView.reset();
}

bool VGViewRunner::rebuild(VGSize size) { return start(size); }

void VGViewRunner::scheduleFrames(double seconds) {
  mFrameTimer = VGRepeatingTimer::scheduledTimer(seconds, [this] { frame(); });
}

void VGViewRunner::frame() {
  if (!mView) return;
  mView->animateOneFrame();
  if (!mView->needsDisplay()) return;
  mView->drawRect(mView->bounds());
  mView->clearNeedsDisplay();
  mMeter.frameDrawn(*mView);
}

// The frame timer draws after every animateOneFrame, so a request needs nothing more.
void VGViewRunner::viewNeedsDisplay(ScreenSaverView&) {}

void VGViewRunner::viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) {
  if (&view == mView.get() && mFrameTimer) scheduleFrames(seconds);
}

std::unique_ptr<VGGLContext> VGViewRunner::makeGLContext(ScreenSaverView&) {
  std::shared_ptr<VGGLContext> surface = mSurface.surfaceContext();
  if (!surface) return nullptr;
  return std::make_unique<VGViewContext>(std::move(surface), mShowFPS ? &mMeter : nullptr);
}

namespace {
GMainLoop* gLoop = nullptr;
bool gQuitRequested = false;

gboolean OnSignal(gpointer) {
  VGMainLoop::requestQuit();
  return G_SOURCE_CONTINUE;
}
}  // namespace

namespace VGMainLoop {

void installSignalSources() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, OnSignal, nullptr);
}

void requestQuit() {
  gQuitRequested = true;
  if (gLoop != nullptr) g_main_loop_quit(gLoop);
}

bool quitRequested() { return gQuitRequested; }

void run() {
  if (gQuitRequested) return;
  gLoop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(gLoop);
  g_main_loop_unref(gLoop);
  gLoop = nullptr;
}

}  // namespace VGMainLoop
