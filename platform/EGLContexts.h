// The ways to make a VGGLContext with EGL and the desktop OpenGL API (a compatibility context,
// so immediate mode works): a double-buffered window surface on EGL's X11 or Wayland platform,
// or an offscreen pbuffer on Mesa's surfaceless platform, which needs no display server.
//
// EGL displays are initialised once and kept for the life of the process: terminating and
// reinitialising the driver for every context is slow and has crashed Mesa. Every distinct
// failure is logged once per process, because a view without a context asks again every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GLContext.h"

// Xlib's own names, declared here so that users of this header need not include Xlib.
typedef struct _XDisplay Display;
typedef unsigned long Window;

// A context that draws into the X window, with a config whose native visual is the window's
// visual. Swaps are not tied to the display's refresh, so a slow swap never holds up the ticks
// of the main loop. None when the context cannot be made (logged). The X display must stay open
// while the context lives.
std::unique_ptr<VGGLContext> VGMakeWindowGLContext(Display* display, Window window);

// Lets go of the EGL display kept for an X display. Call it after the last context of that X
// display is gone and before XCloseDisplay: EGL finds displays by the X display's address, which
// a later XOpenDisplay may reuse.
void VGReleaseWindowGLDisplay(Display* display);

// Wayland's own names, for the same reason.
struct wl_display;
struct wl_egl_window;

// A context that draws into a Wayland surface through its wl_egl_window, on EGL's Wayland
// platform. Wayland configs name no native visual, so any window config will do; the plainest
// one has no alpha, which keeps the surface opaque for the compositor. Swaps wait for no frame
// callback (a hidden surface never gets one), so the main loop's frame timer keeps the pace. None
// when the context cannot be made (logged). The connection must stay open while the context
// lives.
std::unique_ptr<VGGLContext> VGMakeWaylandWindowGLContext(wl_display* display, wl_egl_window* window);

// A finished frame: RGBA bytes, 4 per pixel, rows bottom-up as OpenGL gives them.
struct VGRGBAImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The pixel at (x, y), y counted from the bottom row.
  const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// An offscreen context: an opaque RGB pbuffer of a fixed size (the view's size when it was made).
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
