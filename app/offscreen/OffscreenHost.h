// A host for views that draw without a window: it hands every view an offscreen context of the
// view's size and reads the view's frames back. Tests, benchmarks and the engine's offscreen
// mode use it. Main thread only.
#pragma once

#include <memory>
#include <unordered_map>

#include "app/offscreen/OffscreenGLContext.h"
#include "platform/ScreenSaverView.h"

class VGOffscreenHost : public ScreenSaverHost {
 public:
  void viewNeedsDisplay(ScreenSaverView& view) override;
  void viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) override;
  // An offscreen context of the view's pixels at this moment: its bounds times its backing scale
  // factor (sizes truncated to integers).
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView& view) override;

  // The view's last finished frame. False when the view has no live context from this host.
  bool readFrame(const ScreenSaverView& view, VGRGBAImage& image);
  // The context this host made for the view, or none once the view has let it go.
  std::shared_ptr<VGOffscreenGLContext> contextFor(const ScreenSaverView& view) const;

  // How often views asked for a redraw, and for a context (successful or not).
  int needsDisplayCount() const { return mNeedsDisplayCount; }
  int contextRequestCount() const { return mContextRequestCount; }

 private:
  // The view owns its context; the host only watches it, so a view that goes away takes its
  // context with it.
  std::unordered_map<const ScreenSaverView*, std::weak_ptr<VGOffscreenGLContext>> mContexts;
  int mNeedsDisplayCount = 0;
  int mContextRequestCount = 0;
};
