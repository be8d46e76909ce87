/*
 * Makes an EGL context for an existing X window: it reads the window's visual, gets the EGL
 * display for the X display, picks a config of that visual and passes both to the shared EGL code.
 * A step that fails ends the attempt with null.
 */
#include "app/x11/XWindowGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "platform/EGLSupport.h"

std::unique_ptr<VGGLContext> VGMakeWindowGLContext(Display* xDisplay, Window window) {
  static const char* const kOperation = "VGMakeWindowGLContext";
  if (xDisplay == nullptr || window == 0) {
    VGLogContextFailureOnce(std::string(kOperation) + ": no X display or window");
    return nullptr;
  }
  XWindowAttributes windowAttributes;
  if (XGetWindowAttributes(xDisplay, window, &windowAttributes) == 0 || windowAttributes.visual == nullptr) {
    VGLogContextFailureOnce(std::string(kOperation) + ": cannot read the window's attributes");
    return nullptr;
  }
  const EGLint visualID = static_cast<EGLint>(XVisualIDFromVisual(windowAttributes.visual));

  EGLDisplay display = VGInitialisedEGLDisplay(EGL_PLATFORM_X11_KHR, xDisplay, kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  // A window's visual is fixed at its creation, so the config must fit the window; EGL may refuse
  // a surface when the two differ.
  EGLConfig config = VGChooseEGLConfig(display, EGL_WINDOW_BIT, [&](EGLConfig candidate) {
    return VGEGLConfigAttrib(display, candidate, EGL_NATIVE_VISUAL_ID) == visualID;
  });
  if (config == nullptr) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: no EGL config for the window's visual 0x%lx", kOperation,
                  static_cast<unsigned long>(visualID));
    VGLogContextFailureOnce(line);
    return nullptr;
  }
  // EGL's X11 platform takes a pointer to the Window, not its value.
  return VGMakeEGLWindowContext(display, config, &window, kOperation);
}

void VGReleaseWindowGLDisplay(Display* xDisplay) {
  VGReleaseEGLDisplay(EGL_PLATFORM_X11_KHR, xDisplay);
}
