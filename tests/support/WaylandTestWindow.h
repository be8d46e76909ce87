// A plain window of the test's own on a Wayland compositor: one colour over all of it, at the
// size the compositor gives it, drawn in shared memory. It stands for any other program's window.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;

class VGWaylandTestWindow {
 public:
  // Connects to the socket (a full path) and maps the window; isShown() tells whether the
  // compositor has shown it within about ten seconds.
  VGWaylandTestWindow(const std::string& socketPath, uint8_t red, uint8_t green, uint8_t blue);
  ~VGWaylandTestWindow();
  VGWaylandTestWindow(const VGWaylandTestWindow&) = delete;
  VGWaylandTestWindow& operator=(const VGWaylandTestWindow&) = delete;

  bool isShown() const { return mShown; }
  // Answers the compositor for a while (it may ask the window to redraw at a new size).
  void pump(double seconds);

  struct State;

 private:
  State* mState = nullptr;
  bool mShown = false;
};
