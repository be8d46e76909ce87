#include "app/wayland/WaylandDisplay.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/SettingsSheet.h"
#include "app/wayland/WaylandSeat.h"
#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "wlr-layer-shell-client-protocol.h"
#include "xdg-decoration-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

bool gGtkStarted = false;
// The display whose compositor GTK draws the sheet on, while it is open.
VGWaylandDisplay* gSheetDisplay = nullptr;
std::vector<std::string> gIgnoredInterfaces;

// The versions of the globals whose requests and events the engine uses.
constexpr uint32_t kCompositorVersion = 4;
constexpr uint32_t kWindowManagerVersion = 2;
constexpr uint32_t kLayerShellVersion = 3;
constexpr uint32_t kSeatVersion = 5;
constexpr uint32_t kOutputVersion = 3;

}  // namespace

// GTK's Wayland backend ends the program with status 1 the moment it finds its own connection
// to the compositor lost (when it flushes, reads or dispatches), saying so in a message first;
// which of the two connections notices first is chance. Its messages pass here: when the
// compositor has hung up (the engine's connection closes with GTK's, give or take a moment), the
// engine's own end comes first.
GLogWriterOutput VGWaylandDisplay::OnLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                                gpointer) {
  bool fromGdk = false;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
        std::strcmp(static_cast<const char*>(fields[i].value), "Gdk") == 0) {
      fromGdk = true;
    }
  }
  if (fromGdk && (level & G_LOG_LEVEL_MESSAGE) != 0 && gSheetDisplay != nullptr) {
    pollfd connection{wl_display_get_fd(gSheetDisplay->mGlobals.display), POLLRDHUP, 0};
    if (poll(&connection, 1, 200) > 0 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      gSheetDisplay->connectionLost();
    }
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

// GTK draws the settings sheet through its own connection to the same compositor.
bool VGWaylandDisplay::ensureGtk() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    // Numbers in the settings file and on standard output stay in the C locale.
    gtk_disable_setlocale();
    gdk_set_allowed_backends("wayland");
    gSheetDisplay = this;
    g_log_set_writer_func(OnLogMessage, nullptr, nullptr);
    gGtkStarted = gtk_init_check(nullptr, nullptr);
    if (!gGtkStarted) VGLog("%s: cannot open the settings sheet: GTK cannot start", "veinglow");
  }
  return gGtkStarted;
}

bool VGWaylandDisplay::presentSheet(VeinGlowView* view, std::function<void()> onEnd) {
  if (view == nullptr || !ensureGtk()) return false;
  return VGPresentSettingsSheet(view, std::move(onEnd));
}

// The compositor's events come in on the connection's socket. EGL reads that socket as well,
// inside a swap, and may leave events for this queue already read: each turn of the loop first
// dispatches what is queued. A read is prepared only within one dispatch, never across the
// loop's poll, because EGL's own read waits for every reader that has prepared one.
struct VGWaylandEventSource {
  GSource source;
  VGWaylandDisplay* owner;
  GPollFD fd;

  static wl_display* DisplayOf(GSource* s) {
    return reinterpret_cast<VGWaylandEventSource*>(s)->owner->mGlobals.display;
  }
  static gboolean Prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    wl_display* display = DisplayOf(s);
    if (wl_display_prepare_read(display) != 0) return TRUE;  // events are queued
    wl_display_cancel_read(display);
    wl_display_flush(display);
    return FALSE;
  }
  static gboolean Check(GSource* s) { return reinterpret_cast<VGWaylandEventSource*>(s)->fd.revents != 0; }
  static gboolean Dispatch(GSource* s, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<VGWaylandEventSource*>(s);
    VGWaylandDisplay* owner = self->owner;
    wl_display* display = owner->mGlobals.display;
    const gushort revents = self->fd.revents;
    self->fd.revents = 0;
    bool lost = (revents & (G_IO_HUP | G_IO_ERR)) != 0;
    if (!lost && (revents & G_IO_IN) != 0) {
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) break;
      }
      // The socket does not block a read; nothing there is no loss.
      if (wl_display_read_events(display) < 0 && errno != EAGAIN) lost = true;
    }
    if (!lost && wl_display_dispatch_pending(display) < 0) lost = true;
    if (lost || wl_display_get_error(display) != 0) {
      owner->connectionLost();
      owner->mEventSourceID = 0;
      return G_SOURCE_REMOVE;
    }
    owner->afterEvents();
    wl_display_flush(display);
    return G_SOURCE_CONTINUE;
  }
};

namespace {
GSourceFuncs gWaylandEventFuncs = {VGWaylandEventSource::Prepare, VGWaylandEventSource::Check,
                                   VGWaylandEventSource::Dispatch, nullptr, nullptr, nullptr};
}

const wl_registry_listener VGWaylandDisplay::kRegistryListener = {OnGlobal, OnGlobalRemove};

const wl_output_listener VGWaylandDisplay::kOutputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
      auto* output = static_cast<VGWaylandOutput*>(data);
      output->pixelWidth = width;
      output->pixelHeight = height;
    },
    [](void* data, wl_output*) { static_cast<VGWaylandOutput*>(data)->described = true; },
    [](void* data, wl_output*, int32_t scale) { static_cast<VGWaylandOutput*>(data)->scale = std::max(scale, 1); },
    [](void*, wl_output*, const char*) {},  // its name
    [](void*, wl_output*, const char*) {},  // its description
};

const xdg_wm_base_listener VGWaylandDisplay::kWindowManagerListener = {
    [](void*, xdg_wm_base* windowManager, uint32_t serial) { xdg_wm_base_pong(windowManager, serial); },
};

std::unique_ptr<VGWaylandDisplay> VGWaylandDisplay::open() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  std::unique_ptr<VGWaylandDisplay> made(new VGWaylandDisplay(display));
  // The first round trip lists the globals; the second brings the outputs' descriptions and the
  // seat's capabilities.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) return nullptr;
  made->attachEventSource();
  return made;
}

VGWaylandDisplay::VGWaylandDisplay(wl_display* display) {
  mGlobals.display = display;
  mRegistry = wl_display_get_registry(display);
  wl_registry_add_listener(mRegistry, &kRegistryListener, this);
}

// The connection stays open: EGL keeps its display on it for the life of the process.
VGWaylandDisplay::~VGWaylandDisplay() {
  closeAll();
  if (mEventSourceID != 0) g_source_remove(mEventSourceID);
  if (gSheetDisplay == this) gSheetDisplay = nullptr;
}

void VGWaylandDisplay::attachEventSource() {
  GSource* source = g_source_new(&gWaylandEventFuncs, sizeof(VGWaylandEventSource));
  auto* wayland = reinterpret_cast<VGWaylandEventSource*>(source);
  wayland->owner = this;
  wayland->fd.fd = wl_display_get_fd(mGlobals.display);
  wayland->fd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  wayland->fd.revents = 0;
  g_source_add_poll(source, &wayland->fd);
  // Ahead of GTK's events: when the compositor goes, this source must see it before GTK's does.
  g_source_set_priority(source, G_PRIORITY_HIGH);
  mEventSourceID = g_source_attach(source, nullptr);
  g_source_unref(source);
}

void VGWaylandDisplay::OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                uint32_t version) {
  auto* self = static_cast<VGWaylandDisplay*>(data);
  VGWaylandGlobals& g = self->mGlobals;
  if (std::find(gIgnoredInterfaces.begin(), gIgnoredInterfaces.end(), interface) != gIgnoredInterfaces.end()) return;
  auto bind = [&](const wl_interface* type, uint32_t wanted) {
    return wl_registry_bind(registry, name, type, std::min(version, wanted));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && g.compositor == nullptr) {
    g.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && g.windowManager == nullptr) {
    g.windowManager = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, kWindowManagerVersion));
    xdg_wm_base_add_listener(g.windowManager, &kWindowManagerListener, self);
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 && g.decorations == nullptr) {
    g.decorations = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && g.layerShell == nullptr) {
    g.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, kLayerShellVersion));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->mSeat == nullptr) {
    auto* seat = static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion));
    self->mSeat = std::make_unique<VGWaylandSeat>(
        seat, [self](wl_surface* focus, uint32_t key) { self->keyPressed(focus, key); });
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<VGWaylandOutput>();
    output->globalName = name;
    output->output = static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion));
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    self->mOutputs.push_back(std::move(output));
  }
}

void VGWaylandDisplay::OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<VGWaylandDisplay*>(data);
  auto& outputs = self->mOutputs;
  auto found = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->globalName == name; });
  if (found == outputs.end()) return;
  VGWaylandOutput& output = **found;
  // A view made for the output goes with it; a window only forgets it.
  auto& surfaces = self->mSurfaces;
  surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                [&](const auto& s) {
                                  if (s->output() != &output) return false;
                                  if (self->mSeat) self->mSeat->forgetSurface(s->surface());
                                  return true;
                                }),
                 surfaces.end());
  for (auto& surface : surfaces) surface->outputChanged(output, true);
  if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(output.output);
  } else {
    wl_output_destroy(output.output);
  }
  outputs.erase(found);
}

bool VGWaylandDisplay::addOutputView(VGWaylandOutput& output) {
  output.hasView = true;
  std::unique_ptr<VGWaylandSurface> surface;
  if (mMode == VGEngineMode::Background) {
    surface = VGWaylandSurface::makeBackground(mGlobals, output, mShowFPS);
  } else {
    surface = VGWaylandSurface::makeToplevel(mGlobals, "VeinGlow", VGSize{}, &output, output.scale, false, mShowFPS);
  }
  if (!surface) return false;
  mSurfaces.push_back(std::move(surface));
  return true;
}

bool VGWaylandDisplay::openViews(const VGEngineOptions& options, std::string& error) {
  mMode = options.mode;
  mShowFPS = options.showFPS;
  if (mGlobals.compositor == nullptr) {
    error = "the Wayland compositor offers no surfaces (wl_compositor)";
    return false;
  }
  // Where the windows of several outputs start, every output should draw at its own scale; a
  // lone window starts at the scale all outputs share (if they differ, at the largest) and
  // follows the output it is shown on.
  int32_t largestScale = 1;
  for (const auto& output : mOutputs) largestScale = std::max(largestScale, output->scale);

  switch (options.mode) {
    case VGEngineMode::Window:
    case VGEngineMode::Settings: {
      if (mGlobals.windowManager == nullptr) {
        error = "the Wayland compositor offers no windows (xdg_wm_base)";
        return false;
      }
      const bool settings = options.mode == VGEngineMode::Settings;
      const VGSize size = settings ? VGSize{400, 300}
                                   : VGSize{static_cast<double>(options.geometry.width),
                                            static_cast<double>(options.geometry.height)};
      auto surface = VGWaylandSurface::makeToplevel(mGlobals, settings ? "VeinGlow preview" : "VeinGlow", size,
                                                    nullptr, largestScale, settings, mShowFPS);
      mSurfaces.push_back(std::move(surface));
      break;
    }
    case VGEngineMode::Fullscreen:
    case VGEngineMode::Saver:
    case VGEngineMode::Background:
      if (options.mode != VGEngineMode::Background && mGlobals.windowManager == nullptr) {
        error = "the Wayland compositor offers no windows (xdg_wm_base)";
        return false;
      }
      if (options.mode == VGEngineMode::Background && mGlobals.layerShell == nullptr) {
        error = "the Wayland compositor offers no background layer (zwlr_layer_shell_v1): -background cannot run here";
        return false;
      }
      for (auto& output : mOutputs) {
        if (!output->described) continue;
        if (!addOutputView(*output)) {
          error = "no surface can be made for an output";
          return false;
        }
      }
      if (mSurfaces.empty()) {
        error = "the Wayland compositor has no output";
        return false;
      }
      break;
    case VGEngineMode::Foreign:
    case VGEngineMode::Offscreen:
      error = "this mode does not run on Wayland";
      return false;
  }
  if (options.mode == VGEngineMode::Saver && mSeat) mSeat->watchForReturn([] { VGMainLoop::requestQuit(); });
  if (!waitUntilConfigured(error)) return false;
  if (options.mode == VGEngineMode::Settings &&
      !presentSheet(mSurfaces.front()->runner().view(), [] { VGMainLoop::requestQuit(); })) {
    error = "the settings sheet cannot be shown";
    return false;
  }
  wl_display_flush(mGlobals.display);
  return true;
}

// The compositor answers a new surface's first commit with its size; the views start once every
// surface has one.
bool VGWaylandDisplay::waitUntilConfigured(std::string& error) {
  auto allConfigured = [&] {
    return std::all_of(mSurfaces.begin(), mSurfaces.end(), [](const auto& s) { return s->configured(); });
  };
  for (int round = 0; round < 20 && !allConfigured(); ++round) {
    if (wl_display_roundtrip(mGlobals.display) < 0) {
      error = "the connection to the Wayland compositor is lost";
      return false;
    }
  }
  if (!allConfigured()) {
    error = "the Wayland compositor gave the surfaces no size";
    return false;
  }
  for (auto& surface : mSurfaces) {
    if (!surface->applyConfiguration()) {
      error = "no view can be made for the surface";
      return false;
    }
  }
  return true;
}

void VGWaylandDisplay::afterEvents() {
  for (auto it = mSurfaces.begin(); it != mSurfaces.end();) {
    VGWaylandSurface& surface = **it;
    if (surface.closeRequested()) {
      // A window the user closes ends the program; a background the compositor takes down (its
      // output is going) goes alone.
      if (mMode != VGEngineMode::Background) {
        VGMainLoop::requestQuit();
        return;
      }
      if (mSeat) mSeat->forgetSurface(surface.surface());
      it = mSurfaces.erase(it);
      continue;
    }
    if (!surface.applyConfiguration()) VGLog("%s: no view can be made for a surface", "veinglow");
    ++it;
  }
  // An output that comes later gets its view too.
  if (mMode == VGEngineMode::Fullscreen || mMode == VGEngineMode::Saver || mMode == VGEngineMode::Background) {
    for (auto& output : mOutputs) {
      if (output->described && !output->hasView) addOutputView(*output);
    }
  }
}

void VGWaylandDisplay::connectionLost() {
  if (mLost) return;
  mLost = true;
  VGLog("%s: the connection to the Wayland compositor is lost", "veinglow");
  for (auto& surface : mSurfaces) surface->markGone();
  if (gGtkStarted) {
    // GTK's own connection is gone too, and GTK ends the program with status 1 as soon as its
    // source runs, before the loop's next turn: the views stop here, and the program ends now as
    // it would have after the loop.
    for (auto& surface : mSurfaces) surface->runner().stop();
    std::fflush(stdout);
    _exit(0);
  }
  VGMainLoop::requestQuit();
}

VGWaylandSurface* VGWaylandDisplay::surfaceFor(wl_surface* surface) const {
  for (const auto& s : mSurfaces) {
    if (s->surface() == surface) return s.get();
  }
  return nullptr;
}

void VGWaylandDisplay::keyPressed(wl_surface* focus, uint32_t key) {
  VGWaylandSurface* surface = surfaceFor(focus);
  if (surface == nullptr) return;
  if (mMode == VGEngineMode::Saver || key == XKB_KEY_Escape || key == XKB_KEY_q) {
    VGMainLoop::requestQuit();
  } else if (key == XKB_KEY_s) {
    presentSheet(surface->runner().view(), nullptr);
  }
}

void VGWaylandDisplay::ignoreInterfacesForTesting(std::vector<std::string> interfaces) {
  gIgnoredInterfaces = std::move(interfaces);
}

void VGWaylandDisplay::closeAll() {
  for (auto& surface : mSurfaces) surface->runner().stop();
  if (mSeat) {
    for (auto& surface : mSurfaces) mSeat->forgetSurface(surface->surface());
  }
  mSurfaces.clear();
  wl_display_flush(mGlobals.display);
}
