// A Wayland seat: the keyboard, pointer and touch screen it has, taken and let go as its
// capabilities change (a virtual keyboard, a mouse plugged in). Keys always reach the engine;
// the pointer and the touch screen only matter while the saver watches for the user's return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/wayland/WaylandKeyboard.h"

struct wl_seat;
struct wl_seat_listener;
struct wl_touch;
struct wl_touch_listener;
class VGWaylandPointer;

class VGWaylandSeat {
 public:
  VGWaylandSeat(wl_seat* seat, VGWaylandKeyboard::KeyHandler keys);
  ~VGWaylandSeat();
  VGWaylandSeat(const VGWaylandSeat&) = delete;
  VGWaylandSeat& operator=(const VGWaylandSeat&) = delete;

  // From now on the pointer is hidden over the engine's surfaces, and returned is called at a
  // button, a scroll, a touch or a motion of the pointer beyond the slack.
  void watchForReturn(std::function<void()> returned);
  // A surface that goes away loses the keyboard's focus.
  void forgetSurface(wl_surface* surface);

 private:
  static const wl_seat_listener kSeatListener;
  static const wl_touch_listener kTouchListener;
  static void OnCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  // Takes the devices the seat has and the engine uses, lets go of those it no longer has.
  void followCapabilities();
  void releaseTouch();

  wl_seat* mSeat;
  uint32_t mCapabilities = 0;
  VGWaylandKeyboard::KeyHandler mKeys;
  std::function<void()> mReturned;
  std::unique_ptr<VGWaylandKeyboard> mKeyboard;
  std::unique_ptr<VGWaylandPointer> mPointer;
  wl_touch* mTouch = nullptr;
};
