// The base class of a screen-saver view, as the engine drives it. The engine (a host) sets the
// frame, reacts to redraw and interval requests, and makes GL contexts on request.
#pragma once

#include <memory>

#include "platform/Geometry.h"

class ScreenSaverView;
class VGGLContext;

// What the engine does for its views. A view without a host still works headless: it can be
// started, ticked and stopped; it just never gets a GL context.
class ScreenSaverHost {
 public:
  virtual ~ScreenSaverHost() = default;
  virtual void viewNeedsDisplay(ScreenSaverView& view) = 0;
  virtual void viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) = 0;
  // A double-buffered context attached to the view, or none when it cannot be made.
  virtual std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView& view) = 0;
  // False once the engine is ending the view's run (the end of its settings sheet ends the
  // program, or a signal came): no frame of it will be shown again.
  virtual bool viewWillRunOn(ScreenSaverView& view) {
    (void)view;
    return true;
  }
};

class ScreenSaverView {
 public:
  virtual ~ScreenSaverView();
  ScreenSaverView(const ScreenSaverView&) = delete;
  ScreenSaverView& operator=(const ScreenSaverView&) = delete;

  // The base refuses a frame whose size is negative or not a number.
  static bool isValidFrame(const VGRect& frame);

  VGRect bounds() const { return mBounds; }
  void setFrame(const VGRect& frame);
  bool isPreview() const { return mIsPreview; }
  // Pixels of the surface per view unit: more than 1 on a HiDPI output, whose buffers the engine
  // makes at the output's scale. The viewport then covers every pixel, while positions and sizes
  // stay in view units, so a node keeps its size on the screen.
  double backingScaleFactor() const { return mBackingScaleFactor; }
  void setBackingScaleFactor(double scale) { mBackingScaleFactor = scale; }

  virtual void startAnimation();
  virtual void stopAnimation();
  bool isAnimating() const { return mAnimating; }

  void setAnimationTimeInterval(double seconds);
  double animationTimeInterval() const { return mAnimationTimeInterval; }

  void setNeedsDisplay(bool flag);
  bool needsDisplay() const { return mNeedsDisplay; }
  // The engine calls this once it has drawn.
  void clearNeedsDisplay() { mNeedsDisplay = false; }

  virtual void animateOneFrame() {}
  virtual void drawRect(const VGRect& rect) { (void)rect; }
  virtual bool isOpaque() const { return false; }

  void setHost(ScreenSaverHost* host) { mHost = host; }
  ScreenSaverHost* host() const { return mHost; }
  // Asks the host for a context; none without a host.
  std::unique_ptr<VGGLContext> makeGLContext();
  // Whether the host will show the view again; a view without a host runs on.
  bool willRunOn() { return mHost == nullptr || mHost->viewWillRunOn(*this); }

 protected:
  ScreenSaverView(const VGRect& frame, bool isPreview);

 private:
  VGRect mBounds;
  bool mIsPreview;
  double mBackingScaleFactor = 1.0;
  bool mAnimating = false;
  bool mNeedsDisplay = false;
  double mAnimationTimeInterval = 1.0 / 30.0;
  ScreenSaverHost* mHost = nullptr;
};
