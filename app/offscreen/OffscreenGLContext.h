// The offscreen front end's GL context: an opaque RGB pbuffer on Mesa's surfaceless EGL
// platform, which needs no display server, and the frames read back from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GLContext.h"

// A finished frame: RGBA bytes, 4 per pixel, rows bottom-up as OpenGL gives them.
struct VGRGBAImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The pixel at (x, y), y counted from the bottom row.
  const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// An offscreen context of a fixed size (the view's size when it was made).
class VGOffscreenGLContext : public VGGLContext {
 public:
  // None when the context cannot be made (logged). Sizes below 1 are made 1.
  static std::unique_ptr<VGOffscreenGLContext> make(int width, int height);
  ~VGOffscreenGLContext() override;

  bool makeCurrentContext() override;
  void flushBuffer() override;

  int width() const { return mWidth; }
  int height() const { return mHeight; }
  // Reads the frame as it stands (the last finished one after flushBuffer). Leaves the context
  // that was current before current again. False (image untouched) when it cannot be read.
  bool readFrame(VGRGBAImage& image);

 private:
  VGOffscreenGLContext(void* display, void* context, void* surface, int width, int height)
      : mDisplay(display), mContext(context), mSurface(surface), mWidth(width), mHeight(height) {}

  void* mDisplay;
  void* mContext;
  void* mSurface;
  int mWidth;
  int mHeight;
};
