// The view's drawing: the GL context is made and configured at the first draw and kept for the
// life of the view; every frame draws the network's scene.
#include <new>
#include <system_error>

#include "module/VeinGlowView.h"
#include "platform/GLContext.h"
#include "render/Scene.h"
#include "simulation/VeinGlowResourceShortage.h"

void VeinGlowView::setupGL() {
  mGLContext = makeGLContext();
  if (mGLContext == nullptr) return;
  // A context that cannot be made current cannot be configured either; without it the next draw
  // tries again from the start instead of drawing with a context that was never set up.
  if (!mGLContext->makeCurrentContext()) {
    mGLContext.reset();
    return;
  }
  SetUpScene(bounds().size.width, bounds().size.height, backingScaleFactor());
  VGGLContext::clearCurrentContext();
}

namespace {
[[noreturn]] void ThrowFrameShortage(const VeinGlowNetwork& network) {
  throw VeinGlowResourceShortage("not enough memory to draw a frame of %d nodes", network.optimalNodeCount());
}
}  // namespace

void VeinGlowView::recordFrame(VGSceneFrame& frame) const {
  try {
    RecordScene(mNetwork, backingScaleFactor(), frame);
  } catch (const std::bad_alloc&) {
    ThrowFrameShortage(mNetwork);
  }
}

void VeinGlowView::drawFrame(const VGSceneFrame& frame) {
  try {
    if (mGLContext == nullptr) setupGL();
    // Without a context nothing is drawn; the next draw asks for one again.
    if (mGLContext == nullptr) return;
    if (!mGLContext->makeCurrentContext()) return;
    DrawSceneFrame(frame);
    mGLContext->flushBuffer();
    VGGLContext::clearCurrentContext();
  } catch (const std::bad_alloc&) {
    // The GL driver's memory for the frame (it also throws through us).
    ThrowFrameShortage(mNetwork);
  } catch (const std::system_error& error) {
    throw VeinGlowResourceShortage("the GL driver cannot start a thread to draw a frame: %s", error.what());
  }
}

void VeinGlowView::drawRect(const VGRect& rect) {
  (void)rect;  // every frame is drawn whole
  VGSceneFrame frame;
  recordFrame(frame);
  drawFrame(frame);
}
