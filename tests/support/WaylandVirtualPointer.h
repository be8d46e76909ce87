// A mouse of the test's own on a Wayland compositor (wlroots' virtual pointer): while it lives
// the compositor's seat has a pointer, and its moves and clicks reach the clients as a real
// mouse's would. Sway's headless outputs have no input devices of their own.
#pragma once

#include <string>

class VGWaylandVirtualPointer {
 public:
  // Connects to the socket (a full path) and makes the pointer; isReady() tells whether the
  // compositor offers one.
  explicit VGWaylandVirtualPointer(const std::string& socketPath);
  ~VGWaylandVirtualPointer();
  VGWaylandVirtualPointer(const VGWaylandVirtualPointer&) = delete;
  VGWaylandVirtualPointer& operator=(const VGWaylandVirtualPointer&) = delete;

  bool isReady() const { return mState != nullptr && mReady; }
  // Moves the pointer by so many logical pixels, and waits until the compositor has taken it.
  void move(double dx, double dy);
  // A press and release of the left button.
  void click();
  // A turn of the wheel, down.
  void scroll();

  struct State;

 private:
  State* mState = nullptr;
  bool mReady = false;
};
