/*
 * Keeps a seat's keyboard, pointer and touch objects in step with two things: the capability bits
 * last sent and whether a return callback is set. A change of either is stored and then followed
 * by followCapabilities, so they may come in any order. The keyboard needs only its bit, while the
 * pointer and touch need the callback too.
 */
#include "app/wayland/WaylandSeat.h"

#include <wayland-client.h>

#include "app/wayland/WaylandPointer.h"

const wl_seat_listener VGWaylandSeat::kSeatListener = {
    OnCapabilities,
    [](void*, wl_seat*, const char*) {},  // the seat's name
};

const wl_touch_listener VGWaylandSeat::kTouchListener = {
    [](void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
      // The callback is set here, as touch is held only while mReturned is not empty.
      static_cast<VGWaylandSeat*>(data)->mReturned();
    },
    [](void*, wl_touch*, uint32_t, uint32_t, int32_t) {},                    // up
    [](void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {},      // motion of a touch point
    [](void*, wl_touch*) {},                                                 // the end of a group of events
    [](void*, wl_touch*) {},                                                 // cancel
    [](void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {},                // a touch point's shape
    [](void*, wl_touch*, int32_t, wl_fixed_t) {},                            // its orientation
};

VGWaylandSeat::VGWaylandSeat(wl_seat* seat, VGWaylandKeyboard::KeyHandler keys) : mSeat(seat), mKeys(std::move(keys)) {
  wl_seat_add_listener(mSeat, &kSeatListener, this);
}

VGWaylandSeat::~VGWaylandSeat() {
  // The devices were obtained from the seat, so they go before it.
  mKeyboard.reset();
  mPointer.reset();
  releaseTouch();
  wl_seat_destroy(mSeat);
}

void VGWaylandSeat::watchForReturn(std::function<void()> returned) {
  mReturned = std::move(returned);
  followCapabilities();
}

void VGWaylandSeat::forgetSurface(wl_surface* surface) {
  if (mKeyboard) mKeyboard->forgetSurface(surface);
}

void VGWaylandSeat::OnCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  auto* self = static_cast<VGWaylandSeat*>(data);
  self->mCapabilities = capabilities;
  self->followCapabilities();
}

// Works from the whole state, not from what changed, so a repeated call takes nothing twice. With
// capabilities 3 (pointer 1, keyboard 2) and no callback yet, only the keyboard is taken; the
// pointer follows in watchForReturn.
void VGWaylandSeat::followCapabilities() {
  const bool keyboard = (mCapabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (mCapabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && mReturned;
  const bool touch = (mCapabilities & WL_SEAT_CAPABILITY_TOUCH) != 0 && mReturned;
  if (keyboard && !mKeyboard) mKeyboard = std::make_unique<VGWaylandKeyboard>(wl_seat_get_keyboard(mSeat), mKeys);
  if (!keyboard) mKeyboard.reset();
  if (pointer && !mPointer) mPointer = std::make_unique<VGWaylandPointer>(wl_seat_get_pointer(mSeat), mReturned);
  if (!pointer) mPointer.reset();
  if (touch && mTouch == nullptr) {
    mTouch = wl_seat_get_touch(mSeat);
    wl_touch_add_listener(mTouch, &kTouchListener, this);
  }
  if (!touch) releaseTouch();
}

void VGWaylandSeat::releaseTouch() {
  if (mTouch == nullptr) return;
  // An older touch object has no release request, so just the client's side is destroyed.
  if (wl_touch_get_version(mTouch) >= WL_TOUCH_RELEASE_SINCE_VERSION) {
    wl_touch_release(mTouch);
  } else {
    wl_touch_destroy(mTouch);
  }
  mTouch = nullptr;
}
