// One surface of the Wayland front end with the one view that draws into it: an xdg toplevel
// (a window, or full screen on one output) or a layer surface on an output's background. The
// compositor gives the size in logical points; the buffers are made at the scale of the output
// the surface is on, so the view keeps its size on a HiDPI output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MainLoop.h"

struct wl_compositor;
struct wl_display;
struct wl_egl_window;
struct wl_output;
struct wl_surface;
struct wl_surface_listener;
struct xdg_surface;
struct xdg_surface_listener;
struct xdg_toplevel_listener;
struct zwlr_layer_surface_v1_listener;
struct xdg_toplevel;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

// An output as the compositor describes it.
struct VGWaylandOutput {
  wl_output* output = nullptr;
  uint32_t globalName = 0;
  int32_t scale = 1;
  int32_t pixelWidth = 0;  // the current mode
  int32_t pixelHeight = 0;
  bool described = false;  // its first description is complete
  bool hasView = false;    // -fullscreen and -background: a surface of ours is on it
};

// The compositor's globals a surface is made with. Absent ones are none.
struct VGWaylandGlobals {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  xdg_wm_base* windowManager = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
};

class VGWaylandSurface : public VGViewSurface {
 public:
  // A window of the title and size (full screen on the output when one is given).
  static std::unique_ptr<VGWaylandSurface> makeToplevel(const VGWaylandGlobals& globals, const std::string& title,
                                                        VGSize size, VGWaylandOutput* fullscreenOn, int32_t scale,
                                                        bool isPreview, bool showFPS);
  // The background layer of the output; none when the compositor has no background layer.
  static std::unique_ptr<VGWaylandSurface> makeBackground(const VGWaylandGlobals& globals, VGWaylandOutput& output,
                                                          bool showFPS);
  ~VGWaylandSurface() override;
  VGWaylandSurface(const VGWaylandSurface&) = delete;
  VGWaylandSurface& operator=(const VGWaylandSurface&) = delete;

  std::shared_ptr<VGGLContext> surfaceContext() override;
  double backingScaleFactor() const override { return mViewScale; }

  wl_surface* surface() const { return mSurface; }
  VGWaylandOutput* output() const { return mOutput; }
  VGViewRunner& runner() { return mRunner; }
  // The compositor has sent the surface its first size.
  bool configured() const { return mConfigured; }
  // The compositor asked to close the window, or took the layer surface down.
  bool closeRequested() const { return mCloseRequested; }

  // After the compositor's events: the buffers follow the latest size and scale, and the view is
  // made, or made anew, when its size or scale changed. False when no view can be made.
  bool applyConfiguration();
  // The output's scale changed, or the output went away.
  void outputChanged(VGWaylandOutput& output, bool removed);
  // The connection is lost: nothing is drawn any more.
  void markGone() { mGone = true; }

 private:
  VGWaylandSurface(const VGWaylandGlobals& globals, VGWaylandOutput* output, int32_t scale, bool isPreview,
                   bool showFPS);
  void configure(int32_t width, int32_t height);
  int32_t currentScale() const;

  static const wl_surface_listener kSurfaceListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zwlr_layer_surface_v1_listener kLayerSurfaceListener;
  static void OnEnter(void* data, wl_surface* surface, wl_output* output);
  static void OnLeave(void* data, wl_surface* surface, wl_output* output);
  static void OnXdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial);
  static void OnToplevelConfigure(void* data, xdg_toplevel* toplevel, int32_t width, int32_t height,
                                  struct wl_array* states);
  static void OnToplevelClose(void* data, xdg_toplevel* toplevel);
  static void OnLayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                               uint32_t height);
  static void OnLayerClosed(void* data, zwlr_layer_surface_v1* surface);

  wl_display* mDisplay;
  wl_surface* mSurface = nullptr;
  xdg_surface* mXdgSurface = nullptr;
  xdg_toplevel* mToplevel = nullptr;
  zxdg_toplevel_decoration_v1* mDecoration = nullptr;
  zwlr_layer_surface_v1* mLayerSurface = nullptr;
  wl_egl_window* mEglWindow = nullptr;
  std::shared_ptr<VGGLContext> mContext;

  // The output the surface is made for (full screen, background); none for a window.
  VGWaylandOutput* mOutput;
  // The outputs a window is on; its scale is the largest of theirs.
  std::vector<VGWaylandOutput*> mEntered;
  // A window's scale before the compositor says where it is.
  int32_t mFirstScale;

  VGSize mRequestedSize;            // a window's own size, where the compositor leaves it open
  VGSize mConfiguredSize;           // the latest size from the compositor, in logical points
  VGSize mViewSize;                 // the running view's
  double mViewScale = 1.0;          // the running view's
  int32_t mBufferWidth = 0;
  int32_t mBufferHeight = 0;
  int32_t mBufferScale = 1;
  bool mConfigured = false;
  bool mCloseRequested = false;
  bool mGone = false;
  VGViewRunner mRunner;
};
