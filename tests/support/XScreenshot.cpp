#include "support/XScreenshot.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found by its own name. The whole name must match.
Window VGFindWindowNamed(Display* display, const std::string& name) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* windowName = nullptr;
    if (XFetchName(display, children[i], &windowName) != 0 && windowName != nullptr) {
      if (name == windowName) found = children[i];
      XFree(windowName);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

namespace {
// The pixels of the window inside the rectangle whose red, green and blue pass the test.
template <typename Test>
int CountPixels(Display* display, Window window, int x, int y, int width, int height, Test test) {
  // A window is named before it is mapped, and the image of an unmapped window is an X error
  // that ends the test: a window found by its name may not show yet.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  int count = 0;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Image coordinates start at 0 in the rectangle's corner, whatever x and y are. The shifts
      // below expect red, green and blue in bits 16, 8 and 0.
      unsigned long pixel = XGetPixel(image, col, row);
      if (test(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff))) {
        ++count;
      }
    }
  }
  XDestroyImage(image);
  return count;
}
}  // namespace

int VGCountWhitePixels(Display* display, Window window, int x, int y, int width, int height) {
  // Each channel must exceed 200: 201, 201, 201 counts, 200, 255, 255 does not.
  return CountPixels(display, window, x, y, width, height, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
}

int VGVisibleCursorPixels(Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  // -1 says that no image could be had, which a caller can tell from 0, a fully transparent
  // pointer.
  if (image == nullptr) return -1;
  int visible = 0;
  for (int i = 0; i < image->width * image->height; ++i) {
    if (((image->pixels[i] >> 24) & 0xff) != 0) ++visible;  // ARGB, one pixel a long
  }
  XFree(image);
  return visible;
}

int VGCountPixelsOfColour(Display* display, Window window, int x, int y, int width, int height, unsigned long rgb,
                          int tolerance) {
  // The tolerance is inclusive: for 0x102030 and a tolerance of 5, red passes from 11 to 21, since
  // 0x10 is 16.
  const int wr = static_cast<int>((rgb >> 16) & 0xff), wg = static_cast<int>((rgb >> 8) & 0xff), wb = static_cast<int>(rgb & 0xff);
  return CountPixels(display, window, x, y, width, height, [&](int r, int g, int b) {
    return std::abs(r - wr) <= tolerance && std::abs(g - wg) <= tolerance && std::abs(b - wb) <= tolerance;
  });
}

void VGSendKey(Display* display, Window window, KeySym key) {
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, key);
  event.xkey.same_screen = True;
  // To the client that made the window, whatever it asked for: GTK takes its keys through the
  // input extension and asks for no core key events, which would then go to nobody.
  XSendEvent(display, window, True, NoEventMask, &event);
  event.xkey.type = KeyRelease;
  XSendEvent(display, window, True, NoEventMask, &event);
  XFlush(display);
}

void VGSendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty mask the event goes to the client that created the window, which then decides
  // itself whether to close.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Without the flush the request could sit in the output buffer while the test waits for its
  // effect.
  XFlush(display);
}
