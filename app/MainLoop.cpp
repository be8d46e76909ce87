#include "app/MainLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstring>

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

// GLib's own handlers of the ending signals, which wake the loop for their sources.
struct sigaction gLoopHandlers[NSIG];

// Runs in the signal handler, before GLib's: the loop takes the signal only between ticks, and
// the routing pass of a large network lasts seconds, so the tick under way is cut short first.
void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  VGRequestEnd();
  const struct sigaction& loop = gLoopHandlers[signal];
  if ((loop.sa_flags & SA_SIGINFO) != 0) {
    if (loop.sa_sigaction != nullptr) loop.sa_sigaction(signal, info, context);
  } else if (loop.sa_handler != SIG_DFL && loop.sa_handler != SIG_IGN && loop.sa_handler != nullptr) {
    loop.sa_handler(signal);
  }
}
}  // namespace

namespace VGMainLoop {

void installSignalSources() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, OnSignal, nullptr);
    // GLib has put its handler in place; ours goes in front of it, with the same flags and mask.
    struct sigaction loop;
    if (sigaction(signal, nullptr, &loop) != 0) continue;
    gLoopHandlers[signal] = loop;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = OnEndingSignal;
    ours.sa_mask = loop.sa_mask;
    ours.sa_flags = loop.sa_flags | SA_SIGINFO;
    sigaction(signal, &ours, nullptr);
  }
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
