/*
 * Takes a Wayland connection and window through EGL display, config and context in turn, and gives
 * null at the first step that fails.
 */
#include "app/wayland/WaylandGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

#include "platform/EGLSupport.h"

std::unique_ptr<VGGLContext> VGMakeWaylandWindowGLContext(wl_display* wayland, wl_egl_window* window) {
  static const char* const kOperation = "VGMakeWaylandWindowGLContext";
  // EGL reads a null native display as a request for the default one, which would not be the
  // window's connection.
  if (wayland == nullptr || window == nullptr) {
    VGLogContextFailureOnce(std::string(kOperation) + ": no Wayland display or window");
    return nullptr;
  }
  EGLDisplay display = VGInitialisedEGLDisplay(EGL_PLATFORM_WAYLAND_KHR, wayland, kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLConfig config = VGChooseEGLConfig(display, EGL_WINDOW_BIT, [](EGLConfig) { return true; });
  if (config == nullptr) {
    VGLogContextFailureOnce(std::string(kOperation) + ": no EGL config for a desktop GL window");
    return nullptr;
  }
  return VGMakeEGLWindowContext(display, config, window, kOperation);
}
