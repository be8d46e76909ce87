// Looking at an X server from a test: finding windows by name, reading their pixels, and
// sending them the events a user would.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "support/WaitUntil.h"

// The first top-level window with this name, or 0.
Window VGFindWindowNamed(Display* display, const std::string& name);
// The pixels of the window (or the root) inside the rectangle that are nearly white: node squares.
int VGCountWhitePixels(Display* display, Window window, int x, int y, int width, int height);
// The pixels of the pointer's current image (where the pointer is now) that are not transparent.
int VGVisibleCursorPixels(Display* display);
// The pixels inside the rectangle of the given colour, each channel within tolerance.
int VGCountPixelsOfColour(Display* display, Window window, int x, int y, int width, int height, unsigned long rgb,
                          int tolerance);
// A key press and release of the key symbol, sent to the window's own client (the engine's, or
// GTK's for the sheet) as if the window had the keyboard.
void VGSendKey(Display* display, Window window, KeySym key);
// The window manager's request to close the window.
void VGSendDeleteWindow(Display* display, Window window);
