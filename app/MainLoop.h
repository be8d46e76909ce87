// The engine's main loop: GLib's default context. Each view is paced by a frame timer at the
// view's animation interval (animateOneFrame, then the draw); the view's own step timer runs
// whenever the loop is otherwise free. A frame that is due waits for the input, layout and
// redraws of the windows on the loop, so where a frame outlasts its interval the frames slow and
// the settings sheet still draws and answers. Signals arrive as sources of the same loop, so they
// are handled between ticks, never inside a routing pass; the tick under way when one comes is
// cut short (platform/EndRequest.h), so the end does not wait for a long pass.
#pragma once

#include <memory>

#include "app/FpsMeter.h"
#include "platform/Geometry.h"
#include "platform/ScreenSaverView.h"

class VeinGlowView;
class VGRepeatingTimer;

// Something a view can draw on. It keeps one real context for its whole life.
class VGViewSurface {
 public:
  virtual ~VGViewSurface() = default;
  // The surface's context, made at the first request; none when it cannot be made (asked again
  // at the next request).
  virtual std::shared_ptr<VGGLContext> surfaceContext() = 0;
  // The surface's pixels per view unit (see ScreenSaverView::backingScaleFactor).
  virtual double backingScaleFactor() const { return 1.0; }
};

// One view on one surface: the view's host, and the timer that asks it for frames.
class VGViewRunner : public ScreenSaverHost {
 public:
  VGViewRunner(VGViewSurface& surface, bool isPreview, bool showFPS);
  ~VGViewRunner() override;
  VGViewRunner(const VGViewRunner&) = delete;
  VGViewRunner& operator=(const VGViewRunner&) = delete;

  // Makes a view of the size and starts it. False when no view can be made for that size.
  bool start(VGSize size);
  // Stops the view and drops it; nothing when there is none.
  void stop();
  // A new view for a new size, on the same surface.
  bool rebuild(VGSize size);

  VeinGlowView* view() const { return mView.get(); }
  const VGFpsMeter& meter() const { return mMeter; }

  void viewNeedsDisplay(ScreenSaverView& view) override;
  void viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) override;
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView& view) override;
  // Not once the loop is to end.
  bool viewWillRunOn(ScreenSaverView& view) override;

 private:
  void scheduleFrames(double seconds);
  void frame();

  VGViewSurface& mSurface;
  bool mIsPreview;
  bool mShowFPS;
  VGFpsMeter mMeter;
  std::shared_ptr<VeinGlowView> mView;
  std::unique_ptr<VGRepeatingTimer> mFrameTimer;
};

namespace VGMainLoop {
// An ending signal (app/EndingSignals.h) asks the loop to end.
void installSignalSources();
// The loop ends at its next turn: whatever runs now (a draw, a button) finishes first.
void requestQuit();
bool quitRequested();
// Runs the loop until requestQuit (at once when a quit was asked for already).
void run();
}  // namespace VGMainLoop
