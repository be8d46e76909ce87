#include "app/wayland/WaylandSurface.h"

#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>

#include "app/wayland/WaylandGLContext.h"
#include "wlr-layer-shell-client-protocol.h"
#include "xdg-decoration-client-protocol.h"
#include "xdg-shell-client-protocol.h"

const wl_surface_listener VGWaylandSurface::kSurfaceListener = {OnEnter, OnLeave};

const xdg_surface_listener VGWaylandSurface::kXdgSurfaceListener = {OnXdgSurfaceConfigure};

const xdg_toplevel_listener VGWaylandSurface::kToplevelListener = {
    OnToplevelConfigure,
    OnToplevelClose,
    [](void*, xdg_toplevel*, int32_t, int32_t) {},  // the bounds a window should keep within
    [](void*, xdg_toplevel*, wl_array*) {},         // what the window manager can do
};

const zwlr_layer_surface_v1_listener VGWaylandSurface::kLayerSurfaceListener = {OnLayerConfigure, OnLayerClosed};

VGWaylandSurface::VGWaylandSurface(const VGWaylandGlobals& globals, VGWaylandOutput* output, int32_t scale,
                                   bool isPreview, bool showFPS)
    : mDisplay(globals.display),
      mOutput(output),
      mFirstScale(std::max(scale, 1)),
      mRunner(*this, isPreview, showFPS) {
  mSurface = wl_compositor_create_surface(globals.compositor);
  wl_surface_add_listener(mSurface, &kSurfaceListener, this);
}

std::unique_ptr<VGWaylandSurface> VGWaylandSurface::makeToplevel(const VGWaylandGlobals& globals,
                                                                 const std::string& title, VGSize size,
                                                                 VGWaylandOutput* fullscreenOn, int32_t scale,
                                                                 bool isPreview, bool showFPS) {
  if (globals.compositor == nullptr || globals.windowManager == nullptr) return nullptr;
  std::unique_ptr<VGWaylandSurface> made(new VGWaylandSurface(globals, fullscreenOn, scale, isPreview, showFPS));
  made->mRequestedSize = size;
  made->mXdgSurface = xdg_wm_base_get_xdg_surface(globals.windowManager, made->mSurface);
  xdg_surface_add_listener(made->mXdgSurface, &kXdgSurfaceListener, made.get());
  made->mToplevel = xdg_surface_get_toplevel(made->mXdgSurface);
  xdg_toplevel_add_listener(made->mToplevel, &kToplevelListener, made.get());
  xdg_toplevel_set_title(made->mToplevel, title.c_str());
  xdg_toplevel_set_app_id(made->mToplevel, "veinglow");
  if (globals.decorations != nullptr) {
    // The compositor's own title bar and borders, where it offers them.
    made->mDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(globals.decorations, made->mToplevel);
    zxdg_toplevel_decoration_v1_set_mode(made->mDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  if (isPreview) {
    // The preview keeps its size, as the view the sheet belongs to must stay: a new size would
    // make a new view and take the open sheet down with the old one. A window of one size is
    // one that tiling compositors let float.
    const int32_t width = static_cast<int32_t>(size.width);
    const int32_t height = static_cast<int32_t>(size.height);
    xdg_toplevel_set_min_size(made->mToplevel, width, height);
    xdg_toplevel_set_max_size(made->mToplevel, width, height);
  }
  if (fullscreenOn != nullptr) xdg_toplevel_set_fullscreen(made->mToplevel, fullscreenOn->output);
  // The first commit carries no buffer; the compositor answers it with the first configure.
  wl_surface_commit(made->mSurface);
  return made;
}

std::unique_ptr<VGWaylandSurface> VGWaylandSurface::makeBackground(const VGWaylandGlobals& globals,
                                                                   VGWaylandOutput& output, bool showFPS) {
  if (globals.compositor == nullptr || globals.layerShell == nullptr) return nullptr;
  std::unique_ptr<VGWaylandSurface> made(new VGWaylandSurface(globals, &output, output.scale, false, showFPS));
  made->mLayerSurface = zwlr_layer_shell_v1_get_layer_surface(globals.layerShell, made->mSurface, output.output,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "veinglow");
  zwlr_layer_surface_v1_add_listener(made->mLayerSurface, &kLayerSurfaceListener, made.get());
  // The whole output, under any panel too; no keys, as a desktop background takes none.
  zwlr_layer_surface_v1_set_size(made->mLayerSurface, 0, 0);
  zwlr_layer_surface_v1_set_anchor(made->mLayerSurface,
                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(made->mLayerSurface, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(made->mLayerSurface,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(made->mSurface);
  return made;
}

VGWaylandSurface::~VGWaylandSurface() {
  // The view lets go of its context first, then the EGL surface goes before its window.
  mRunner.stop();
  mContext.reset();
  if (mEglWindow != nullptr) wl_egl_window_destroy(mEglWindow);
  if (mDecoration != nullptr) zxdg_toplevel_decoration_v1_destroy(mDecoration);
  if (mToplevel != nullptr) xdg_toplevel_destroy(mToplevel);
  if (mXdgSurface != nullptr) xdg_surface_destroy(mXdgSurface);
  if (mLayerSurface != nullptr) zwlr_layer_surface_v1_destroy(mLayerSurface);
  if (mSurface != nullptr) wl_surface_destroy(mSurface);
}

std::shared_ptr<VGGLContext> VGWaylandSurface::surfaceContext() {
  if (!mContext && !mGone && mEglWindow != nullptr) {
    std::unique_ptr<VGGLContext> made = VGMakeWaylandWindowGLContext(mDisplay, mEglWindow);
    if (made) mContext = std::move(made);
  }
  return mGone ? nullptr : mContext;
}

int32_t VGWaylandSurface::currentScale() const {
  if (mOutput != nullptr) return std::max(mOutput->scale, 1);
  if (mEntered.empty()) return mFirstScale;
  int32_t scale = 1;
  for (const VGWaylandOutput* output : mEntered) scale = std::max(scale, output->scale);
  return scale;
}

void VGWaylandSurface::configure(int32_t width, int32_t height) {
  // A side of 0 is the client's to choose: a window keeps its own size, a surface made for an
  // output takes the output's.
  VGSize own = mRequestedSize;
  if (mOutput != nullptr && mOutput->pixelWidth > 0) {
    const int32_t scale = std::max(mOutput->scale, 1);
    own = VGSize{static_cast<double>(mOutput->pixelWidth / scale), static_cast<double>(mOutput->pixelHeight / scale)};
  }
  mConfiguredSize = VGSize{width > 0 ? static_cast<double>(width) : own.width,
                           height > 0 ? static_cast<double>(height) : own.height};
  mConfigured = true;
}

bool VGWaylandSurface::applyConfiguration() {
  if (!mConfigured || mGone || mCloseRequested) return true;
  if (mConfiguredSize.width < 1 || mConfiguredSize.height < 1) return true;
  const int32_t scale = currentScale();
  const int32_t bufferWidth = static_cast<int32_t>(mConfiguredSize.width) * scale;
  const int32_t bufferHeight = static_cast<int32_t>(mConfiguredSize.height) * scale;
  // Size and scale take effect together with the next frame's buffer.
  if (mEglWindow == nullptr) {
    mEglWindow = wl_egl_window_create(mSurface, bufferWidth, bufferHeight);
    if (mEglWindow == nullptr) return false;
  } else if (bufferWidth != mBufferWidth || bufferHeight != mBufferHeight) {
    wl_egl_window_resize(mEglWindow, bufferWidth, bufferHeight, 0, 0);
  }
  mBufferWidth = bufferWidth;
  mBufferHeight = bufferHeight;
  if (scale != mBufferScale) {
    wl_surface_set_buffer_scale(mSurface, scale);
    mBufferScale = scale;
  }

  const bool sameView = mRunner.view() != nullptr && mViewSize.width == mConfiguredSize.width &&
                        mViewSize.height == mConfiguredSize.height && mViewScale == scale;
  if (sameView) return true;
  // The view's bounds and viewport are fixed for its life: a new size or scale takes a new view,
  // on the same GL surface.
  mViewSize = mConfiguredSize;
  mViewScale = scale;
  return mRunner.rebuild(mViewSize);
}

void VGWaylandSurface::outputChanged(VGWaylandOutput& output, bool removed) {
  if (!removed) return;  // the scale is read again when the configuration is applied
  mEntered.erase(std::remove(mEntered.begin(), mEntered.end(), &output), mEntered.end());
  if (mOutput == &output) {
    mFirstScale = std::max(output.scale, 1);
    mOutput = nullptr;
  }
}

void VGWaylandSurface::OnEnter(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<VGWaylandSurface*>(data);
  auto* entered = static_cast<VGWaylandOutput*>(wl_output_get_user_data(output));
  if (entered == nullptr) return;
  if (std::find(self->mEntered.begin(), self->mEntered.end(), entered) == self->mEntered.end()) {
    self->mEntered.push_back(entered);
  }
}

void VGWaylandSurface::OnLeave(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<VGWaylandSurface*>(data);
  auto* left = static_cast<VGWaylandOutput*>(wl_output_get_user_data(output));
  // A window keeps the scale it has while it is on no output at all.
  if (self->mEntered.size() == 1 && self->mEntered.front() == left) self->mFirstScale = self->currentScale();
  self->mEntered.erase(std::remove(self->mEntered.begin(), self->mEntered.end(), left), self->mEntered.end());
}

void VGWaylandSurface::OnXdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  auto* self = static_cast<VGWaylandSurface*>(data);
  if (!self->mConfigured) self->configure(0, 0);
}

void VGWaylandSurface::OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  static_cast<VGWaylandSurface*>(data)->configure(width, height);
}

void VGWaylandSurface::OnToplevelClose(void* data, xdg_toplevel*) {
  static_cast<VGWaylandSurface*>(data)->mCloseRequested = true;
}

void VGWaylandSurface::OnLayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                                        uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(surface, serial);
  static_cast<VGWaylandSurface*>(data)->configure(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void VGWaylandSurface::OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
  static_cast<VGWaylandSurface*>(data)->mCloseRequested = true;
}
