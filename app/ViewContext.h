// The context the engine hands a view. It shares the surface's real context, because a window
// keeps one GL surface for its whole life while its views are rebuilt (a second EGL surface on
// the same window is refused), and with -fps it draws the meter's line over every frame before
// the frame is shown.
#pragma once

#include <memory>

#include "platform/GLContext.h"

class VGFpsMeter;

class VGViewContext : public VGGLContext {
 public:
  // meter may be none (no -fps); it must outlive this context.
  VGViewContext(std::shared_ptr<VGGLContext> surface, const VGFpsMeter* meter)
      : mSurface(std::move(surface)), mMeter(meter) {}

  bool makeCurrentContext() override { return mSurface->makeCurrentContext(); }
  void flushBuffer() override;

 private:
  std::shared_ptr<VGGLContext> mSurface;
  const VGFpsMeter* mMeter;
};
