// What every EGL context of the engine shares, whichever front end makes it: desktop OpenGL (a
// compatibility context, so immediate mode works) on an EGL display of the front end's platform,
// and the double-buffered window context of the X11 and Wayland front ends. Each front end keeps
// its own way to its display and config beside it.
//
// EGL displays are initialised once and kept for the life of the process: terminating and
// reinitialising the driver for every context is slow and has crashed Mesa. Every distinct
// failure is logged once per process, because a view without a context asks again every frame.
#pragma once

#include <EGL/egl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/GLContext.h"

// Logs the line about a context that could not be made or used, unless this process has logged
// it before.
void VGLogContextFailureOnce(const std::string& line);
// Logs, once, that the EGL call of the operation failed and with which error.
void VGLogEGLFailure(const char* operation, const char* call);

// The initialised EGL display of the platform and native display: made at the first call, then
// the same one. EGL_NO_DISPLAY when it cannot be made (logged); that is remembered too, so it is
// not retried every frame.
EGLDisplay VGInitialisedEGLDisplay(EGLenum platform, void* nativeDisplay, const char* operation);
// Terminates and forgets the display kept for the platform and native display, if there is one.
void VGReleaseEGLDisplay(EGLenum platform, void* nativeDisplay);

EGLint VGEGLConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute);

// Among the configs that can render desktop GL into the surface type and that the filter
// accepts, the plainest: 8-bit RGB, no alpha, no multisampling, the fewest depth and stencil
// bits. A surface without alpha keeps every read-back pixel opaque, as the view is.
template <typename Filter>
EGLConfig VGChooseEGLConfig(EGLDisplay display, EGLint surfaceType, Filter accept) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0) return nullptr;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglChooseConfig(display, attributes, configs.data(), count, &count);
  configs.resize(static_cast<size_t>(std::max(count, 0)));

  EGLConfig best = nullptr;
  long bestPenalty = 0;
  for (EGLConfig config : configs) {
    if (!accept(config)) continue;
    const EGLint red = VGEGLConfigAttrib(display, config, EGL_RED_SIZE);
    const EGLint green = VGEGLConfigAttrib(display, config, EGL_GREEN_SIZE);
    const EGLint blue = VGEGLConfigAttrib(display, config, EGL_BLUE_SIZE);
    long penalty = 0;
    if (red != 8 || green != 8 || blue != 8) penalty += 1000000;
    penalty += 10000L * VGEGLConfigAttrib(display, config, EGL_SAMPLES);
    penalty += 1000L * VGEGLConfigAttrib(display, config, EGL_ALPHA_SIZE);
    penalty += VGEGLConfigAttrib(display, config, EGL_DEPTH_SIZE) +
               VGEGLConfigAttrib(display, config, EGL_STENCIL_SIZE);
    if (best == nullptr || penalty < bestPenalty) {
      best = config;
      bestPenalty = penalty;
    }
  }
  return best;
}

// A compatibility-profile desktop GL context; the legacy form when the profile cannot be asked.
EGLContext VGCreateCompatibilityContext(EGLDisplay display, EGLConfig config, const char* operation);

// Puts back whatever context was current on this thread when it was made.
class VGCurrentEGLContextRestorer {
 public:
  VGCurrentEGLContextRestorer();
  ~VGCurrentEGLContextRestorer();
  VGCurrentEGLContextRestorer(const VGCurrentEGLContextRestorer&) = delete;
  VGCurrentEGLContextRestorer& operator=(const VGCurrentEGLContextRestorer&) = delete;

 private:
  EGLDisplay mDisplay;
  EGLContext mContext;
  EGLSurface mDraw;
  EGLSurface mRead;
};

// Lets go of a context and its surface, first taking the context off this thread if current.
void VGDestroyEGLContextAndSurface(EGLDisplay display, EGLContext context, EGLSurface surface);

// Makes the context current on the surface for this thread; false when it cannot (logged).
bool VGMakeEGLCurrent(EGLDisplay display, EGLSurface surface, EGLContext context);

// A window context for the config, on a surface made from the native window, with swaps that do
// not wait for the display, so a slow swap never holds up the ticks of the main loop; none when
// a step fails (logged).
std::unique_ptr<VGGLContext> VGMakeEGLWindowContext(EGLDisplay display, EGLConfig config, void* nativeWindow,
                                                    const char* operation);
