/*
 * Makes a pbuffer with its own context, draws into it and copies the pixels out to plain memory.
 * The factory acquires display, config, context and surface in that order, and the object it
 * returns destroys the context and surface together. A caller makes the context current, draws,
 * flushes, then reads the frame.
 */
#include "app/offscreen/OffscreenGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/EGLSupport.h"
#include "simulation/VeinGlowResourceShortage.h"

std::unique_ptr<VGOffscreenGLContext> VGOffscreenGLContext::make(int width, int height) {
  static const char* const kOperation = "VGOffscreenGLContext::make";
  width = std::max(width, 1);
  height = std::max(height, 1);
  EGLDisplay display =
      VGInitialisedEGLDisplay(EGL_PLATFORM_SURFACELESS_MESA, reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLConfig config = VGChooseEGLConfig(display, EGL_PBUFFER_BIT, [](EGLConfig) { return true; });
  if (config == nullptr) {
    VGLogContextFailureOnce(std::string(kOperation) + ": no EGL config for a desktop GL pbuffer");
    return nullptr;
  }
  EGLContext context = VGCreateCompatibilityContext(display, config, kOperation);
  if (context == EGL_NO_CONTEXT) return nullptr;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  // No object owns the context yet, so this path has to destroy it itself.
  if (surface == EGL_NO_SURFACE) {
    VGLogEGLFailure(kOperation, "eglCreatePbufferSurface");
    VGDestroyEGLContextAndSurface(display, context, EGL_NO_SURFACE);
    return nullptr;
  }
  return std::unique_ptr<VGOffscreenGLContext>(new VGOffscreenGLContext(display, context, surface, width, height));
}

VGOffscreenGLContext::~VGOffscreenGLContext() { VGDestroyEGLContextAndSurface(mDisplay, mContext, mSurface); }

bool VGOffscreenGLContext::makeCurrentContext() { return VGMakeEGLCurrent(mDisplay, mSurface, mContext); }

// glFlush acts on whichever context is current, so nothing is flushed when that is another one.
void VGOffscreenGLContext::flushBuffer() {
  // A pbuffer has a single buffer: the finished frame is already in place once GL has it.
  if (eglGetCurrentContext() == mContext) glFlush();
}

bool VGOffscreenGLContext::readFrame(VGRGBAImage& image) {
  // Stands before makeCurrentContext so that the caller's context is noted first and put back on
  // each return and on the throw.
  VGCurrentEGLContextRestorer restorer;
  if (!makeCurrentContext()) return false;
  std::vector<uint8_t> rgba;
  try {
    // Widened before multiplying: 32768 x 32768 x 4 is 2^32, too large for a 32-bit int.
    rgba.resize(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4);
  } catch (const std::bad_alloc&) {
    throw VeinGlowResourceShortage("not enough memory to read back a %dx%d frame", mWidth, mHeight);
  }
  while (glGetError() != GL_NO_ERROR) {
    // Errors left by the drawing are not the read's.
  }
  // Keeps rows tight, as the buffer is sized for: under an alignment of 8, a row of 3 pixels (12
  // bytes) would take 16 and the read would run past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) {
    VGLogContextFailureOnce("VGOffscreenGLContext::readFrame: glReadPixels failed");
    return false;
  }
  image.width = mWidth;
  image.height = mHeight;
  image.rgba = std::move(rgba);
  return true;
}
