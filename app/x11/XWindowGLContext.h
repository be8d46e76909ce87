// The X11 front end's GL context: EGL's X11 platform, drawing into an X window.
#pragma once

#include <memory>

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
