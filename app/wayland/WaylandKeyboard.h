// The keyboard of a Wayland seat (app/wayland/WaylandSeat.h takes it while the seat has one):
// the keys pressed while one of the engine's surfaces has the focus, as key symbols of the keymap
// the compositor sends (which it may change at any time, as a virtual keyboard does).
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>

struct wl_array;
struct wl_keyboard;
struct wl_keyboard_listener;
struct wl_surface;

class VGWaylandKeyboard {
 public:
  // Called for every key press, with the surface that has the focus.
  using KeyHandler = std::function<void(wl_surface* focus, xkb_keysym_t key)>;

  // Takes over the keyboard, and releases it when it goes.
  VGWaylandKeyboard(wl_keyboard* keyboard, KeyHandler handler);
  ~VGWaylandKeyboard();
  VGWaylandKeyboard(const VGWaylandKeyboard&) = delete;
  VGWaylandKeyboard& operator=(const VGWaylandKeyboard&) = delete;

  // A surface that goes away loses the focus.
  void forgetSurface(wl_surface* surface);

 private:
  static const wl_keyboard_listener kKeyboardListener;
  static void OnKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
  static void OnEnter(void* data, wl_keyboard* keyboard, uint32_t serial, wl_surface* surface, wl_array* keys);
  static void OnLeave(void* data, wl_keyboard* keyboard, uint32_t serial, wl_surface* surface);
  static void OnKey(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t time, uint32_t key, uint32_t state);
  static void OnModifiers(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group);
  static void OnRepeatInfo(void* data, wl_keyboard* keyboard, int32_t rate, int32_t delay);

  KeyHandler mHandler;
  wl_keyboard* mKeyboard;
  wl_surface* mFocus = nullptr;
  xkb_context* mContext;
  xkb_keymap* mKeymap = nullptr;
  xkb_state* mState = nullptr;
};
