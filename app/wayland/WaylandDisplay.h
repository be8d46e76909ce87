// The engine's Wayland side: one connection to the compositor, its outputs and seat, the
// surfaces the views draw into (a window, one full-screen window per output, as -saver too, one
// background surface per output, or a preview beside the settings sheet), and the compositor's events as a source of
// the main loop.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/wayland/WaylandSurface.h"

struct wl_registry;
struct wl_registry_listener;
struct wl_output_listener;
struct xdg_wm_base_listener;
class VGWaylandSeat;
class VeinGlowView;

class VGWaylandDisplay {
 public:
  // The compositor named by WAYLAND_DISPLAY (or the default one), or none when it cannot be
  // reached.
  static std::unique_ptr<VGWaylandDisplay> open();
  ~VGWaylandDisplay();
  VGWaylandDisplay(const VGWaylandDisplay&) = delete;
  VGWaylandDisplay& operator=(const VGWaylandDisplay&) = delete;

  // Makes the surfaces of the mode and starts their views. False, with the reason in error, when
  // the mode cannot start here.
  bool openViews(const VGEngineOptions& options, std::string& error);
  // Stops every view in the order the surfaces were made, then takes the surfaces down.
  void closeAll();

  // Tests: the displays opened afterwards leave the compositor's globals of these interfaces
  // unbound, as if it did not offer them.
  static void ignoreInterfacesForTesting(std::vector<std::string> interfaces);

 private:
  explicit VGWaylandDisplay(wl_display* display);
  bool waitUntilConfigured(std::string& error);
  bool addOutputView(VGWaylandOutput& output);
  // After a batch of events: closed surfaces, new and removed outputs, new sizes and scales.
  void afterEvents();
  void connectionLost();
  bool ensureGtk();
  bool presentSheet(VeinGlowView* view, std::function<void()> onEnd);
  static GLogWriterOutput OnLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer);
  void keyPressed(wl_surface* focus, uint32_t key);
  VGWaylandSurface* surfaceFor(wl_surface* surface) const;
  void attachEventSource();
  friend struct VGWaylandEventSource;

  static const wl_registry_listener kRegistryListener;
  static const wl_output_listener kOutputListener;
  static const xdg_wm_base_listener kWindowManagerListener;
  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t name);

  wl_registry* mRegistry = nullptr;
  VGWaylandGlobals mGlobals;
  std::unique_ptr<VGWaylandSeat> mSeat;
  std::vector<std::unique_ptr<VGWaylandOutput>> mOutputs;
  std::vector<std::unique_ptr<VGWaylandSurface>> mSurfaces;
  VGEngineMode mMode = VGEngineMode::Window;
  bool mShowFPS = false;
  bool mLost = false;
  unsigned mEventSourceID = 0;
};
