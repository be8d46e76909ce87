#include "app/wayland/WaylandPointer.h"

#include <wayland-client.h>

const wl_pointer_listener VGWaylandPointer::kPointerListener = {
    OnEnter,
    [](void*, wl_pointer*, uint32_t, wl_surface*) {},  // leave
    OnMotion,
    OnButton,
    OnAxis,
    [](void*, wl_pointer*) {},                          // the end of a group of events
    [](void*, wl_pointer*, uint32_t) {},                // what the scroll comes from
    [](void*, wl_pointer*, uint32_t, uint32_t) {},      // a scroll stops
    [](void*, wl_pointer*, uint32_t, int32_t) {},       // a wheel's steps (with an axis event)
    [](void*, wl_pointer*, uint32_t, int32_t) {},       // the same in finer steps (with an axis event)
};

VGWaylandPointer::VGWaylandPointer(wl_pointer* pointer, std::function<void()> returned)
    : mPointer(pointer), mReturned(std::move(returned)) {
  wl_pointer_add_listener(mPointer, &kPointerListener, this);
}

VGWaylandPointer::~VGWaylandPointer() {
  if (wl_pointer_get_version(mPointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(mPointer);
  } else {
    wl_pointer_destroy(mPointer);
  }
}

// The compositor puts the pointer on a surface when the surface appears under it, and when the
// pointer crosses from one output's surface to another's: where it is on this surface is where
// its travel counts from.
void VGWaylandPointer::OnEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                               wl_fixed_t y) {
  auto* self = static_cast<VGWaylandPointer*>(data);
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  self->mSlack.restartAt(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void VGWaylandPointer::OnMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* self = static_cast<VGWaylandPointer*>(data);
  if (self->mSlack.movedAway(wl_fixed_to_double(x), wl_fixed_to_double(y))) self->mReturned();
}

void VGWaylandPointer::OnButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) static_cast<VGWaylandPointer*>(data)->mReturned();
}

// A scroll is a button on X11 (its wheel's buttons 4 to 7), and ends the saver there as well.
void VGWaylandPointer::OnAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
  static_cast<VGWaylandPointer*>(data)->mReturned();
}
