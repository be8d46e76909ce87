/*
 * Turns a Wayland keyboard's events into key symbols for one handler. The compositor's keymap is
 * compiled into an XKB state, modifier events keep that state current, and each press is looked up
 * in it and handed on with the focused surface. Until a keymap has compiled, presses and modifiers
 * are dropped. The listener holds a plain pointer to the object, so the object must not move while
 * the keyboard exists.
 */
#include "app/wayland/WaylandKeyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

const wl_keyboard_listener VGWaylandKeyboard::kKeyboardListener = {
    OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeatInfo,
};

VGWaylandKeyboard::VGWaylandKeyboard(wl_keyboard* keyboard, KeyHandler handler)
    : mHandler(std::move(handler)), mKeyboard(keyboard), mContext(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  wl_keyboard_add_listener(mKeyboard, &kKeyboardListener, this);
}

VGWaylandKeyboard::~VGWaylandKeyboard() {
  if (wl_keyboard_get_version(mKeyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(mKeyboard);
  } else {
    wl_keyboard_destroy(mKeyboard);
  }
  if (mState != nullptr) xkb_state_unref(mState);
  if (mKeymap != nullptr) xkb_keymap_unref(mKeymap);
  if (mContext != nullptr) xkb_context_unref(mContext);
}

void VGWaylandKeyboard::forgetSurface(wl_surface* surface) {
  // A later press then reports a null focus instead of a pointer to a destroyed surface.
  if (mFocus == surface) mFocus = nullptr;
}

void VGWaylandKeyboard::OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* self = static_cast<VGWaylandKeyboard*>(data);
  xkb_keymap* keymap = nullptr;
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && self->mContext != nullptr && size > 0) {
    // The text ends with a NUL, which the keymap's length does not count.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      keymap = xkb_keymap_new_from_buffer(self->mContext, static_cast<const char*>(text), size - 1,
                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
    }
  }
  // The descriptor belongs to the client once received, so it is closed even when the format is
  // refused or the mapping fails.
  close(fd);
  if (keymap == nullptr) return;  // the keys keep the map they had
  if (self->mState != nullptr) xkb_state_unref(self->mState);
  if (self->mKeymap != nullptr) xkb_keymap_unref(self->mKeymap);
  self->mKeymap = keymap;
  self->mState = xkb_state_new(keymap);
}

void VGWaylandKeyboard::OnEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  static_cast<VGWaylandKeyboard*>(data)->mFocus = surface;
}

void VGWaylandKeyboard::OnLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
  auto* self = static_cast<VGWaylandKeyboard*>(data);
  if (self->mFocus == surface) self->mFocus = nullptr;
}

// Only presses reach the handler, so one stroke acts once. Escape, for example, arrives as 1 and
// is looked up as 9.
void VGWaylandKeyboard::OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* self = static_cast<VGWaylandKeyboard*>(data);
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || self->mState == nullptr || !self->mHandler) return;
  // Wayland counts keys as the kernel does; XKB's codes are 8 higher.
  const xkb_keysym_t symbol = xkb_state_key_get_one_sym(self->mState, key + 8);
  if (symbol != XKB_KEY_NoSymbol) self->mHandler(self->mFocus, symbol);
}

void VGWaylandKeyboard::OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                                    uint32_t locked, uint32_t group) {
  auto* self = static_cast<VGWaylandKeyboard*>(data);
  // The compositor sends finished masks, which replace the old ones; the group goes in as the
  // locked layout.
  if (self->mState != nullptr) xkb_state_update_mask(self->mState, depressed, latched, locked, 0, 0, group);
}

// Repeating a held key is left to the client here, and none is done.
void VGWaylandKeyboard::OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
