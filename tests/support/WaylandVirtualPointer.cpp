/*
 * Drives a wlroots virtual pointer over a Wayland connection of its own. The constructor connects,
 * learns the compositor's globals through the registry listener and creates the pointer; mReady
 * turns true when that whole chain worked. The event methods do nothing until then. Each of them
 * queues its requests, closes them with a frame and makes a roundtrip, so the compositor has
 * processed them by the time the call returns. Built without VEINGLOW_WAYLAND, the class keeps its
 * interface and is never ready.
 */
#include "WaylandVirtualPointer.h"

#ifdef VEINGLOW_WAYLAND

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "wlr-virtual-pointer-client-protocol.h"

struct VGWaylandVirtualPointer::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // Event times in milliseconds since this State was made. The protocol carries 32 bits, so the
  // value would wrap after about 49 days.
  uint32_t now() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
};

namespace {
// Called while a roundtrip dispatches events; data is the State given to wl_registry_add_listener.
// The manager is bound at version 1, so requests of later versions must not be sent through it.
const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
      auto* s = static_cast<VGWaylandVirtualPointer::State*>(data);
      if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        s->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      }
    },
    [](void*, wl_registry*, uint32_t) {},
};
}  // namespace

VGWaylandVirtualPointer::VGWaylandVirtualPointer(const std::string& socketPath) : mState(new State) {
  State& s = *mState;
  s.display = wl_display_connect(socketPath.c_str());
  // An early return leaves mReady false and the remaining pointers null, which the destructor
  // checks one by one.
  if (s.display == nullptr) return;
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistry, &s);
  // The globals arrive during this roundtrip; before it the manager is null even on a compositor
  // that offers one.
  wl_display_roundtrip(s.display);
  if (s.manager == nullptr) return;
  // No seat named: the compositor's default one.
  s.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.manager, nullptr);
  // Sends the creation request and waits for the compositor to handle it; a protocol error or a
  // lost connection gives a negative result.
  mReady = wl_display_roundtrip(s.display) >= 0;
}

void VGWaylandVirtualPointer::move(double dx, double dy) {
  if (!isReady()) return;
  State& s = *mState;
  // The offsets are relative and travel as 24.8 fixed point: 1.5 pixels are sent as 384.
  zwlr_virtual_pointer_v1_motion(s.pointer, s.now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  zwlr_virtual_pointer_v1_frame(s.pointer);
  wl_display_roundtrip(s.display);
}

void VGWaylandVirtualPointer::click() {
  if (!isReady()) return;
  State& s = *mState;
  // Press and release each get a frame of their own, so they arrive as two separate events in this
  // order.
  for (uint32_t state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
    zwlr_virtual_pointer_v1_button(s.pointer, s.now(), BTN_LEFT, state);
    zwlr_virtual_pointer_v1_frame(s.pointer);
  }
  wl_display_roundtrip(s.display);
}

void VGWaylandVirtualPointer::scroll() {
  if (!isReady()) return;
  State& s = *mState;
  zwlr_virtual_pointer_v1_axis_source(s.pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
  // One notch: a discrete step of 1 with an axis distance of 10, where positive is down. The
  // source sent before it belongs to the same frame.
  zwlr_virtual_pointer_v1_axis_discrete(s.pointer, s.now(), WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(10), 1);
  zwlr_virtual_pointer_v1_frame(s.pointer);
  wl_display_roundtrip(s.display);
}

VGWaylandVirtualPointer::~VGWaylandVirtualPointer() {
  State& s = *mState;
  // The proxies go before the connection they belong to, and the roundtrip delivers their destroy
  // requests before the disconnect. The State exists even when connecting failed, so its delete
  // stands outside.
  if (s.display != nullptr) {
    if (s.pointer != nullptr) zwlr_virtual_pointer_v1_destroy(s.pointer);
    if (s.manager != nullptr) zwlr_virtual_pointer_manager_v1_destroy(s.manager);
    if (s.registry != nullptr) wl_registry_destroy(s.registry);
    wl_display_roundtrip(s.display);
    wl_display_disconnect(s.display);
  }
  delete mState;
}

#else  // a build without the Wayland front end has no compositor to test against

// The stubs leave mState null, so isReady() is false and the destructor has nothing to free.
struct VGWaylandVirtualPointer::State {};
VGWaylandVirtualPointer::VGWaylandVirtualPointer(const std::string&) {}
VGWaylandVirtualPointer::~VGWaylandVirtualPointer() = default;
void VGWaylandVirtualPointer::move(double, double) {}
void VGWaylandVirtualPointer::click() {}
void VGWaylandVirtualPointer::scroll() {}

#endif
