#include "app/MainLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <unistd.h>

#include "app/EndingSignals.h"
#include "app/ViewContext.h"
#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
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
  mView->setBackingScaleFactor(mSurface.backingScaleFactor());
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
  // The loop ends after the sources of this turn: when one of them (a signal, the window gone)
  // asked it to, a frame of a large network would keep the end waiting for a second.
  if (!mView || VGMainLoop::quitRequested()) return;
  mView->animateOneFrame();
  // A signal came during the tick: the program ends next, and a frame of a large network takes
  // long to draw.
  if (!mView->needsDisplay() || VGEndRequested()) return;
  mView->drawRect(mView->bounds());
  mView->clearNeedsDisplay();
  mMeter.frameDrawn(*mView);
}

// The frame timer draws after every animateOneFrame, so a request needs nothing more.
void VGViewRunner::viewNeedsDisplay(ScreenSaverView&) {}

void VGViewRunner::viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) {
  if (&view == mView.get() && mFrameTimer) scheduleFrames(seconds);
}

bool VGViewRunner::viewWillRunOn(ScreenSaverView&) { return !VGMainLoop::quitRequested(); }

std::unique_ptr<VGGLContext> VGViewRunner::makeGLContext(ScreenSaverView&) {
  std::shared_ptr<VGGLContext> surface = mSurface.surfaceContext();
  if (!surface) return nullptr;
  return std::make_unique<VGViewContext>(std::move(surface), mShowFPS ? &mMeter : nullptr);
}

namespace {
GMainLoop* gLoop = nullptr;
bool gQuitRequested = false;

// An ending signal came: its handler has cut short the tick under way; the loop ends at its turn.
gboolean OnEndingSignal(gint descriptor, GIOCondition, gpointer) {
  char bytes[16];
  while (read(descriptor, bytes, sizeof bytes) > 0) {
  }
  VGMainLoop::requestQuit();
  return G_SOURCE_CONTINUE;
}
}  // namespace

namespace VGMainLoop {

void installSignalSources() {
  const int descriptor = VGEndingSignals::wakeDescriptor();
  if (descriptor >= 0) g_unix_fd_add(descriptor, G_IO_IN, OnEndingSignal, nullptr);
}

void requestQuit() {
  gQuitRequested = true;
  if (gLoop != nullptr) g_main_loop_quit(gLoop);
}

// Also a signal that came before the loop ran, or before its source was there.
bool quitRequested() { return gQuitRequested || VGEndingSignals::received() != 0; }

void run() {
  if (quitRequested()) return;
  gLoop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(gLoop);
  g_main_loop_unref(gLoop);
  gLoop = nullptr;
}

}  // namespace VGMainLoop
