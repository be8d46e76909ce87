/*
 * Drives a small Wayland client by hand to put one plain window on a compositor. The constructor
 * connects, binds the globals, builds the surface and its window role, and commits without a
 * buffer; the compositor's configure event then reaches draw(), and the frame callback requested
 * there sets framed, which becomes mShown. The listeners work on one State handed to them as user
 * data, and run only while the caller is inside a roundtrip or pump(), so a window that is not
 * pumped neither answers pings nor redraws. Without VEINGLOW_WAYLAND the bodies are empty and
 * isShown() stays false.
 */
#include "WaylandTestWindow.h"

#ifdef VEINGLOW_WAYLAND

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "xdg-shell-client-protocol.h"

// A pointer here is null until its object exists. The destructor relies on that to clean up after
// a constructor that returned early.
struct VGWaylandTestWindow::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* windowManager = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  wl_callback* frame = nullptr;
  // Laid out as XRGB8888: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, the top byte
  // ignored.
  uint32_t colour = 0;
  // The size used when the compositor leaves the choice to the window.
  int32_t width = 200;
  int32_t height = 150;
  bool framed = false;

  // A buffer of the current size in the colour, attached and committed, with a frame callback
  // that says when the compositor has shown it.
  void draw() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    buffer = nullptr;
    // Four bytes a pixel: at 200 by 150 the stride is 800 and the whole buffer 120000 bytes.
    const int32_t stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * height;
    const int fd = memfd_create("veinglow-test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return;
    // The mapping must be shared, since the compositor reads the same pixels through the
    // descriptor.
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
      auto* p = static_cast<uint32_t*>(pixels);
      for (size_t i = 0; i < size / 4; ++i) p[i] = colour;
      munmap(pixels, size);
      wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
      buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
      // The buffer keeps the pool's memory alive, so the pool can go at once.
      wl_shm_pool_destroy(pool);
    }
    // The library duplicated the descriptor when the pool was requested, so this copy is no longer
    // needed.
    close(fd);
    if (buffer == nullptr) return;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    // Static because the library keeps a pointer to the listener rather than copying it.
    static const wl_callback_listener kFrame = {[](void* data, wl_callback* callback, uint32_t) {
      auto* s = static_cast<State*>(data);
      s->framed = true;
      wl_callback_destroy(callback);
      // A frame callback fires once. Clearing the pointer keeps draw() and the destructor from
      // destroying it again.
      if (s->frame == callback) s->frame = nullptr;
    }};
    // A new configure can come before the last frame was shown; dropping the old callback leaves
    // one pending at most.
    if (frame != nullptr) wl_callback_destroy(frame);
    // The request belongs to the state that the next commit applies, so it must come before the
    // commit.
    frame = wl_surface_frame(surface);
    wl_callback_add_listener(frame, &kFrame, this);
    wl_surface_commit(surface);
  }
};

namespace {
using State = VGWaylandTestWindow::State;

// Binds version 1 of each global, enough for the requests used here. Globals that go away later
// are ignored.
const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
      auto* s = static_cast<State*>(data);
      if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        s->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
      } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        s->windowManager = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
      }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// A compositor may treat a window that leaves pings unanswered as hung.
const xdg_wm_base_listener kWindowManager = {
    [](void*, xdg_wm_base* windowManager, uint32_t serial) { xdg_wm_base_pong(windowManager, serial); }};

// A width or height of 0 means the window may choose, so a configure of 0 by 0 leaves 200 by 150.
// The size is only stored here; drawing waits for the surface's own configure, which closes the
// sequence.
const xdg_toplevel_listener kToplevel = {
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
      auto* s = static_cast<State*>(data);
      if (width > 0) s->width = width;
      if (height > 0) s->height = height;
    },
    [](void*, xdg_toplevel*) {},
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener kXdgSurface = {[](void* data, xdg_surface* surface, uint32_t serial) {
  // The acknowledgement has to precede the commit in draw() that answers this configure.
  xdg_surface_ack_configure(surface, serial);
  static_cast<State*>(data)->draw();
}};
}  // namespace

VGWaylandTestWindow::VGWaylandTestWindow(const std::string& socketPath, uint8_t red, uint8_t green, uint8_t blue)
    : mState(new State) {
  State& s = *mState;
  // Red 0x12, green 0x34 and blue 0x56 give 0x123456.
  s.colour = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  s.display = wl_display_connect(socketPath.c_str());
  if (s.display == nullptr) return;
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistry, &s);
  // When the roundtrip returns, the registry has announced its globals and kRegistry has bound the
  // ones wanted.
  wl_display_roundtrip(s.display);
  if (s.compositor == nullptr || s.shm == nullptr || s.windowManager == nullptr) return;
  xdg_wm_base_add_listener(s.windowManager, &kWindowManager, &s);
  s.surface = wl_compositor_create_surface(s.compositor);
  s.xdgSurface = xdg_wm_base_get_xdg_surface(s.windowManager, s.surface);
  xdg_surface_add_listener(s.xdgSurface, &kXdgSurface, &s);
  s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
  xdg_toplevel_add_listener(s.toplevel, &kToplevel, &s);
  xdg_toplevel_set_title(s.toplevel, "a test window");
  // The shell protocol forbids a buffer before the first configure; this empty commit is what asks
  // for that configure.
  wl_surface_commit(s.surface);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.framed && std::chrono::steady_clock::now() < end) pump(0.1);
  mShown = s.framed;
}

void VGWaylandTestWindow::pump(double seconds) {
  State& s = *mState;
  if (s.display == nullptr) return;
  wl_display_flush(s.display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The body runs at least once, so even pump(0) handles what is waiting. Preparing to read fails
  // while events are still queued, hence the dispatch loop before it.
  do {
    while (wl_display_prepare_read(s.display) != 0) wl_display_dispatch_pending(s.display);
    wl_display_flush(s.display);
    pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
    // Each successful prepare must be paired with a read or a cancel. The 10 ms limit lets the
    // loop look at the clock when the compositor is silent.
    if (poll(&fd, 1, 10) > 0) {
      wl_display_read_events(s.display);
    } else {
      wl_display_cancel_read(s.display);
    }
    // Reading only queues the events; the listeners run here.
    wl_display_dispatch_pending(s.display);
  } while (std::chrono::steady_clock::now() < end);
}

VGWaylandTestWindow::~VGWaylandTestWindow() {
  State& s = *mState;
  if (s.display != nullptr) {
    // Disconnecting frees no proxy of the client's: each goes first.
    if (s.frame != nullptr) wl_callback_destroy(s.frame);
    if (s.buffer != nullptr) wl_buffer_destroy(s.buffer);
    // The role objects go before the surface they belong to, and xdg_wm_base after the xdg_surface
    // made from it, as the protocol demands.
    if (s.toplevel != nullptr) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface != nullptr) xdg_surface_destroy(s.xdgSurface);
    if (s.surface != nullptr) wl_surface_destroy(s.surface);
    if (s.windowManager != nullptr) xdg_wm_base_destroy(s.windowManager);
    if (s.shm != nullptr) wl_shm_destroy(s.shm);
    if (s.compositor != nullptr) wl_compositor_destroy(s.compositor);
    if (s.registry != nullptr) wl_registry_destroy(s.registry);
    // Sends the destroy requests and waits until the compositor has handled them, so the window is
    // gone when the destructor returns.
    wl_display_roundtrip(s.display);
    wl_display_disconnect(s.display);
  }
  delete mState;
}

#else  // a build without the Wayland front end has no compositor to test against

struct VGWaylandTestWindow::State {};
VGWaylandTestWindow::VGWaylandTestWindow(const std::string&, uint8_t, uint8_t, uint8_t) {}
VGWaylandTestWindow::~VGWaylandTestWindow() = default;
void VGWaylandTestWindow::pump(double) {}

#endif
