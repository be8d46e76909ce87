/*
 * Holds a view's state and passes its requests on to an optional host. Setters store the new value
 * before calling the host, so a host that reads the view back sees it. Without a host the state
 * still changes, but nobody is told.
 */
#include "platform/ScreenSaverView.h"

#include <cmath>

#include "platform/GLContext.h"

ScreenSaverView::ScreenSaverView(const VGRect& frame, bool isPreview)
    : mBounds{VGPoint{0.0, 0.0}, frame.size}, mIsPreview(isPreview) {}

ScreenSaverView::~ScreenSaverView() = default;

bool ScreenSaverView::isValidFrame(const VGRect& frame) {
  const double values[] = {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return frame.size.width >= 0.0 && frame.size.height >= 0.0;
}

// Only the size is kept: a frame of 800 by 600 at (100, 50) gives bounds of 800 by 600 at (0, 0).
void ScreenSaverView::setFrame(const VGRect& frame) { mBounds = VGRect{VGPoint{0.0, 0.0}, frame.size}; }

void ScreenSaverView::startAnimation() { mAnimating = true; }

void ScreenSaverView::stopAnimation() { mAnimating = false; }

void ScreenSaverView::setAnimationTimeInterval(double seconds) {
  mAnimationTimeInterval = seconds;
  if (mHost != nullptr) mHost->viewAnimationTimeIntervalChanged(*this, seconds);
}

void ScreenSaverView::setNeedsDisplay(bool flag) {
  mNeedsDisplay = flag;
  if (flag && mHost != nullptr) mHost->viewNeedsDisplay(*this);
}

std::unique_ptr<VGGLContext> ScreenSaverView::makeGLContext() {
  if (mHost == nullptr) return nullptr;
  return mHost->makeGLContext(*this);
}
