// The pointer of a Wayland seat while the saver watches for the user's return (the seat takes
// it then, app/wayland/WaylandSeat.h): hidden over each of the engine's surfaces it enters, and
// a button, a scroll or a motion beyond the slack says that the user is back.
#pragma once

#include <wayland-util.h>

#include <cstdint>
#include <functional>

#include "app/PointerSlack.h"

struct wl_pointer;
struct wl_pointer_listener;
struct wl_surface;

class VGWaylandPointer {
 public:
  // Takes over the pointer, and releases it when it goes; returned is called at each sign of the
  // user.
  VGWaylandPointer(wl_pointer* pointer, std::function<void()> returned);
  ~VGWaylandPointer();
  VGWaylandPointer(const VGWaylandPointer&) = delete;
  VGWaylandPointer& operator=(const VGWaylandPointer&) = delete;

 private:
  static const wl_pointer_listener kPointerListener;
  static void OnEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y);
  static void OnMotion(void* data, wl_pointer* pointer, uint32_t time, wl_fixed_t x, wl_fixed_t y);
  static void OnButton(void* data, wl_pointer* pointer, uint32_t serial, uint32_t time, uint32_t button,
                       uint32_t state);
  static void OnAxis(void* data, wl_pointer* pointer, uint32_t time, uint32_t axis, wl_fixed_t value);

  wl_pointer* mPointer;
  std::function<void()> mReturned;
  VGPointerSlack mSlack;
};
