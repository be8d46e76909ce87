// The Wayland front end's GL context: EGL's Wayland platform, drawing into a surface.
#pragma once

#include <memory>

#include "platform/GLContext.h"

// Wayland's own names, declared here so that users of this header need not include Wayland's.
struct wl_display;
struct wl_egl_window;

// A context that draws into a Wayland surface through its wl_egl_window, on EGL's Wayland
// platform. Wayland configs name no native visual, so any window config will do; the plainest
// one has no alpha, which keeps the surface opaque for the compositor. Swaps wait for no frame
// callback (a hidden surface never gets one), so the main loop's frame timer keeps the pace. None
// when the context cannot be made (logged). The connection must stay open while the context
// lives.
std::unique_ptr<VGGLContext> VGMakeWaylandWindowGLContext(wl_display* display, wl_egl_window* window);
