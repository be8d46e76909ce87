/*
 * Turns an EGL display, a config and a native window into a context a view can draw with. A caller
 * gets its display from a process-wide table under a mutex, then has a context and a window
 * surface made on it; the resulting object owns those two and only borrows the display. Failures
 * are logged with the EGL error and come back as an empty handle, null or false. Which context is
 * current is state of the calling thread, so the helpers that switch it act on that thread alone.
 */
#include "platform/EGLSupport.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/KeepDriversLoaded.h"
#include "platform/Log.h"

namespace {

// eglGetError also resets the thread's error to EGL_SUCCESS, so the code is read once, and before
// any other EGL call can replace it.
std::string EGLErrorText() {
  const EGLint error = eglGetError();
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "EGL error 0x%04x", static_cast<unsigned>(error));
      return text;
    }
  }
}

// The initialised EGL displays by platform and native display. Each is made once and kept for
// the process's life (or until it is released). A display that failed is remembered too.
struct DisplayTable {
  std::mutex mutex;
  // EGL_NO_DISPLAY as the value marks a display that failed; a missing key means it was never
  // asked for or has been released.
  std::map<std::pair<EGLenum, void*>, EGLDisplay> displays;
};

DisplayTable& Displays() {
  static DisplayTable table;
  return table;
}

// The display must stay initialised for as long as this object lives, since each of its calls
// passes that handle to EGL.
class VGWindowGLContext : public VGGLContext {
 public:
  VGWindowGLContext(EGLDisplay display, EGLContext context, EGLSurface surface)
      : mDisplay(display), mContext(context), mSurface(surface) {}
  ~VGWindowGLContext() override { VGDestroyEGLContextAndSurface(mDisplay, mContext, mSurface); }

  bool makeCurrentContext() override { return VGMakeEGLCurrent(mDisplay, mSurface, mContext); }
  void flushBuffer() override {
    if (!eglSwapBuffers(mDisplay, mSurface)) VGLogEGLFailure("VGGLContext::flushBuffer", "eglSwapBuffers");
  }

 private:
  EGLDisplay mDisplay;
  EGLContext mContext;
  EGLSurface mSurface;
};

}  // namespace

// Lines are compared as whole text, so the same call failing with EGL_BAD_SURFACE and later with
// EGL_CONTEXT_LOST gives two lines. The lock covers only the set and is released before the line
// is written.
void VGLogContextFailureOnce(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!logged.insert(line).second) return;
  }
  VGLogLine(line);
}

void VGLogEGLFailure(const char* operation, const char* call) {
  VGLogContextFailureOnce(std::string(operation) + ": " + call + " failed (" + EGLErrorText() + ")");
}

// The lock is held through initialisation, so a second thread asking for the same display waits
// and then finds the entry instead of initialising it again.
EGLDisplay VGInitialisedEGLDisplay(EGLenum platform, void* nativeDisplay, const char* operation) {
  DisplayTable& table = Displays();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& displays = table.displays;
  const auto key = std::make_pair(platform, nativeDisplay);
  if (auto found = displays.find(key); found != displays.end()) return found->second;

  EGLDisplay display = eglGetPlatformDisplay(platform, nativeDisplay, nullptr);
  if (display == EGL_NO_DISPLAY) {
    VGLogEGLFailure(operation, "eglGetPlatformDisplay");
  } else if (!eglInitialize(display, nullptr, nullptr)) {
    VGLogEGLFailure(operation, "eglInitialize");
    display = EGL_NO_DISPLAY;
  } else {
    // Comes after eglInitialize because it goes through the libraries already loaded, and the
    // driver has to be among them.
    VGKeepGraphicsDriversLoaded();
  }
  displays.emplace(key, display);
  return display;
}

// Contexts and surfaces on the display should be destroyed first, as eglTerminate invalidates
// their handles. Releasing a failed entry only erases it, which lets the next request try again.
void VGReleaseEGLDisplay(EGLenum platform, void* nativeDisplay) {
  DisplayTable& table = Displays();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.displays.find(std::make_pair(platform, nativeDisplay));
  if (found == table.displays.end()) return;
  if (found->second != EGL_NO_DISPLAY) eglTerminate(found->second);
  table.displays.erase(found);
}

// A failed query leaves the value untouched and so reads as 0.
EGLint VGEGLConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

EGLContext VGCreateCompatibilityContext(EGLDisplay display, EGLConfig config, const char* operation) {
  // eglCreateContext makes a context for the API bound to this thread, which is OpenGL ES until
  // another is bound.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    VGLogEGLFailure(operation, "eglBindAPI(EGL_OPENGL_API)");
    return EGL_NO_CONTEXT;
  }
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
  if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) VGLogEGLFailure(operation, "eglCreateContext");
  return context;
}

VGCurrentEGLContextRestorer::VGCurrentEGLContextRestorer()
    : mDisplay(eglGetCurrentDisplay()),
      mContext(eglGetCurrentContext()),
      mDraw(eglGetCurrentSurface(EGL_DRAW)),
      mRead(eglGetCurrentSurface(EGL_READ)) {}

VGCurrentEGLContextRestorer::~VGCurrentEGLContextRestorer() {
  // Without a display nothing was current before, and eglMakeCurrent needs a valid one, so
  // whatever is current now is cleared instead.
  if (mDisplay != EGL_NO_DISPLAY) {
    eglMakeCurrent(mDisplay, mDraw, mRead, mContext);
  } else {
    VGGLContext::clearCurrentContext();
  }
}

void VGDestroyEGLContextAndSurface(EGLDisplay display, EGLContext context, EGLSurface surface) {
  // EGL puts off destroying a context while it is current, so it is taken off this thread first.
  if (context != EGL_NO_CONTEXT && eglGetCurrentContext() == context) VGGLContext::clearCurrentContext();
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
}

bool VGMakeEGLCurrent(EGLDisplay display, EGLSurface surface, EGLContext context) {
  // The bound API is per thread; a context of the desktop API is current only under it.
  eglBindAPI(EGL_OPENGL_API);
  if (eglMakeCurrent(display, surface, surface, context)) return true;
  VGLogEGLFailure("VGGLContext::makeCurrentContext", "eglMakeCurrent");
  return false;
}

std::unique_ptr<VGGLContext> VGMakeEGLWindowContext(EGLDisplay display, EGLConfig config, void* nativeWindow,
                                                    const char* operation) {
  EGLContext context = VGCreateCompatibilityContext(display, config, operation);
  if (context == EGL_NO_CONTEXT) return nullptr;
  const EGLAttrib surfaceAttributes[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
  EGLSurface surface = eglCreatePlatformWindowSurface(display, config, nativeWindow, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    // Logged before the cleanup, whose own EGL calls would overwrite the error.
    VGLogEGLFailure(operation, "eglCreatePlatformWindowSurface");
    VGDestroyEGLContextAndSurface(display, context, EGL_NO_SURFACE);
    return nullptr;
  }
  {
    // The swap interval belongs to the surface and is set while it is current.
    VGCurrentEGLContextRestorer restorer;
    // A failure here is logged but not fatal: the context is still returned, with the surface's
    // default swap interval.
    if (VGMakeEGLCurrent(display, surface, context)) eglSwapInterval(display, 0);
  }
  return std::make_unique<VGWindowGLContext>(display, context, surface);
}

void VGGLContext::clearCurrentContext() {
  // EGL releases the current context of the bound API only, so with another API bound a desktop
  // context would stay current.
  eglBindAPI(EGL_OPENGL_API);
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
