/*
 * Makes desktop OpenGL contexts through EGL for X11 windows, Wayland windows and offscreen
 * pbuffers, and reads offscreen frames back. Each maker follows the same path: get an initialised
 * display from the shared table, choose a config, create a context, then a surface, and hand both
 * to an object that destroys them. A failing step logs its line once and gives up what was made so
 * far. The display table and the set of logged lines are shared by the whole process, each under
 * its own mutex, while the current context and the bound API belong to the calling thread.
 */
#include "platform/EGLContexts.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/KeepDriversLoaded.h"
#include "platform/Log.h"

namespace {

// A view without a context asks for one every frame; its failure is worth one line, not thirty a
// second.
void LogOnce(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The whole text is the key, so the same call failing with a different error still gets its
    // own line. The lock ends with this block, before the line is written out.
    if (!logged.insert(line).second) return;
  }
  VGLogLine(line);
}

// eglGetError returns the result of this thread's latest EGL call and resets it, so this must run
// straight after the failing call, before another EGL call replaces the code.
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

void LogEGLFailure(const char* operation, const char* call) {
  LogOnce(std::string(operation) + ": " + call + " failed (" + EGLErrorText() + ")");
}

// The initialised EGL displays by platform and native display. Each is made once and kept for
// the process's life (or, for an X display, until it is released). A display that failed is
// remembered too, so it is not retried every frame.
struct DisplayTable {
  // Guards the map and is held through initialisation as well, so two threads asking for the same
  // display cannot both set it up.
  std::mutex mutex;
  // A value of EGL_NO_DISPLAY marks a display that failed; a missing key means it was never tried.
  std::map<std::pair<EGLenum, void*>, EGLDisplay> displays;
};

DisplayTable& Displays() {
  static DisplayTable table;
  return table;
}

EGLDisplay InitialisedDisplay(EGLenum platform, void* nativeDisplay, const char* operation) {
  DisplayTable& table = Displays();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& displays = table.displays;
  const auto key = std::make_pair(platform, nativeDisplay);
  // A remembered failure also returns here, as EGL_NO_DISPLAY and without a new log line; callers
  // must test for it.
  if (auto found = displays.find(key); found != displays.end()) return found->second;

  EGLDisplay display = eglGetPlatformDisplay(platform, nativeDisplay, nullptr);
  if (display == EGL_NO_DISPLAY) {
    LogEGLFailure(operation, "eglGetPlatformDisplay");
  } else if (!eglInitialize(display, nullptr, nullptr)) {
    LogEGLFailure(operation, "eglInitialize");
    display = EGL_NO_DISPLAY;
  } else {
    // Reached once for each entry that initialises, since later requests return from the lookup
    // above.
    VGKeepGraphicsDriversLoaded();
  }
  displays.emplace(key, display);
  return display;
}

EGLint ConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
  // A query that fails leaves this 0 in place.
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

// Among the configs that can render desktop GL into the surface type and that the filter
// accepts, the plainest: 8-bit RGB, no alpha, no multisampling, the fewest depth and stencil
// bits. A surface without alpha keeps every read-back pixel opaque, as the view is.
template <typename Filter>
EGLConfig ChooseConfig(EGLDisplay display, EGLint surfaceType, Filter accept) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
  EGLint count = 0;
  // With a null array the call only counts the matches, which sizes the vector for the second
  // call.
  if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0) return nullptr;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglChooseConfig(display, attributes, configs.data(), count, &count);
  // The second call writes back how many configs it filled in, so the tail is cut to that number
  // and no empty handle is examined.
  configs.resize(static_cast<size_t>(std::max(count, 0)));

  EGLConfig best = nullptr;
  long bestPenalty = 0;
  for (EGLConfig config : configs) {
    if (!accept(config)) continue;
    const EGLint red = ConfigAttrib(display, config, EGL_RED_SIZE);
    const EGLint green = ConfigAttrib(display, config, EGL_GREEN_SIZE);
    const EGLint blue = ConfigAttrib(display, config, EGL_BLUE_SIZE);
    // The weights rank the criteria. With 8-bit RGB, 24 depth and 8 stencil bits score 32; adding
    // 8 alpha bits gives 8032; 4 samples without alpha give 40032. A config with 10-bit colour
    // starts at 1000000 and wins only when nothing better is accepted.
    long penalty = 0;
    if (red != 8 || green != 8 || blue != 8) penalty += 1000000;
    penalty += 10000L * ConfigAttrib(display, config, EGL_SAMPLES);
    penalty += 1000L * ConfigAttrib(display, config, EGL_ALPHA_SIZE);
    penalty += ConfigAttrib(display, config, EGL_DEPTH_SIZE) + ConfigAttrib(display, config, EGL_STENCIL_SIZE);
    // The strict comparison keeps the earlier config on a tie, so EGL's own order decides between
    // equals. If the filter accepts none, best stays null and the caller reports it.
    if (best == nullptr || penalty < bestPenalty) {
      best = config;
      bestPenalty = penalty;
    }
  }
  return best;
}

// A compatibility-profile desktop GL context; the legacy form when the profile cannot be asked.
EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config, const char* operation) {
  // eglCreateContext makes a context of the API bound on this thread, and EGL starts with OpenGL
  // ES bound; without this call the result would not be desktop GL.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    LogEGLFailure(operation, "eglBindAPI(EGL_OPENGL_API)");
    return EGL_NO_CONTEXT;
  }
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
  // The first refusal is not logged, because a plain request may still succeed; only when both
  // fail is a line written, with the second attempt's error.
  if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) LogEGLFailure(operation, "eglCreateContext");
  return context;
}

// Puts back whatever context was current on this thread when it was made.
class CurrentContextRestorer {
 public:
  CurrentContextRestorer()
      : mDisplay(eglGetCurrentDisplay()),
        mContext(eglGetCurrentContext()),
        mDraw(eglGetCurrentSurface(EGL_DRAW)),
        mRead(eglGetCurrentSurface(EGL_READ)) {}
  ~CurrentContextRestorer() {
    // No display means that nothing was current at construction, so whatever has been made current
    // since is released instead of being left behind.
    if (mDisplay != EGL_NO_DISPLAY) {
      eglMakeCurrent(mDisplay, mDraw, mRead, mContext);
    } else {
      VGGLContext::clearCurrentContext();
    }
  }
  // A copy would restore the same context a second time, at a moment of its own.
  CurrentContextRestorer(const CurrentContextRestorer&) = delete;
  CurrentContextRestorer& operator=(const CurrentContextRestorer&) = delete;

 private:
  EGLDisplay mDisplay;
  EGLContext mContext;
  EGLSurface mDraw;
  EGLSurface mRead;
};

// Lets go of a context and its surface, first taking the context off this thread if current.
void DestroyContextAndSurface(EGLDisplay display, EGLContext context, EGLSurface surface) {
  // EGL puts off destroying a context or surface that is still current, so it is released first
  // and the calls below take effect at once. Only this thread is checked. Either handle may be the
  // "none" value, as after a failed surface creation.
  if (context != EGL_NO_CONTEXT && eglGetCurrentContext() == context) VGGLContext::clearCurrentContext();
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
}

// Uses the one surface for both drawing and reading.
bool MakeCurrent(EGLDisplay display, EGLSurface surface, EGLContext context) {
  // The bound API is per thread; a context of the desktop API is current only under it.
  eglBindAPI(EGL_OPENGL_API);
  if (eglMakeCurrent(display, surface, surface, context)) return true;
  LogEGLFailure("VGGLContext::makeCurrentContext", "eglMakeCurrent");
  return false;
}

// Owns the context and the surface but not the display, which stays in the table for other
// contexts, nor the native window.
class VGWindowGLContext : public VGGLContext {
 public:
  VGWindowGLContext(EGLDisplay display, EGLContext context, EGLSurface surface)
      : mDisplay(display), mContext(context), mSurface(surface) {}
  ~VGWindowGLContext() override { DestroyContextAndSurface(mDisplay, mContext, mSurface); }

  bool makeCurrentContext() override { return MakeCurrent(mDisplay, mSurface, mContext); }
  void flushBuffer() override {
    if (!eglSwapBuffers(mDisplay, mSurface)) LogEGLFailure("VGGLContext::flushBuffer", "eglSwapBuffers");
  }

 private:
  EGLDisplay mDisplay;
  EGLContext mContext;
  EGLSurface mSurface;
};

// A window context for the config, on a surface made from the native window, with swaps that do
// not wait for the display; none when a step fails (logged).
std::unique_ptr<VGGLContext> MakeWindowContext(EGLDisplay display, EGLConfig config, void* nativeWindow,
                                               const char* operation) {
  EGLContext context = CreateCompatibilityContext(display, config, operation);
  if (context == EGL_NO_CONTEXT) return nullptr;
  const EGLAttrib surfaceAttributes[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
  // What nativeWindow points to depends on the platform: for X11 it is the address of a Window
  // variable, for Wayland the wl_egl_window itself.
  EGLSurface surface = eglCreatePlatformWindowSurface(display, config, nativeWindow, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    LogEGLFailure(operation, "eglCreatePlatformWindowSurface");
    // No object owns the context yet, so it has to be destroyed by hand here.
    DestroyContextAndSurface(display, context, EGL_NO_SURFACE);
    return nullptr;
  }
  {
    // The swap interval belongs to the surface and is set while it is current.
    CurrentContextRestorer restorer;
    // The block closes before the return, so the caller gets its earlier context back and must
    // make the new one current itself.
    if (MakeCurrent(display, surface, context)) eglSwapInterval(display, 0);
  }
  return std::make_unique<VGWindowGLContext>(display, context, surface);
}

}  // namespace

void VGGLContext::clearCurrentContext() {
  // The query below answers for the bound API, so desktop GL is bound first; otherwise a current
  // desktop context could go unnoticed.
  eglBindAPI(EGL_OPENGL_API);
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::unique_ptr<VGGLContext> VGMakeWindowGLContext(Display* xDisplay, Window window) {
  static const char* const kOperation = "VGMakeWindowGLContext";
  if (xDisplay == nullptr || window == 0) {
    LogOnce(std::string(kOperation) + ": no X display or window");
    return nullptr;
  }
  XWindowAttributes windowAttributes;
  if (XGetWindowAttributes(xDisplay, window, &windowAttributes) == 0 || windowAttributes.visual == nullptr) {
    LogOnce(std::string(kOperation) + ": cannot read the window's attributes");
    return nullptr;
  }
  // An X window's visual is fixed when it is created, and EGL refuses a surface whose config does
  // not match it, so the config is chosen by this ID.
  const EGLint visualID = static_cast<EGLint>(XVisualIDFromVisual(windowAttributes.visual));

  EGLDisplay display = InitialisedDisplay(EGL_PLATFORM_X11_KHR, xDisplay, kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLConfig config = ChooseConfig(display, EGL_WINDOW_BIT, [&](EGLConfig candidate) {
    return ConfigAttrib(display, candidate, EGL_NATIVE_VISUAL_ID) == visualID;
  });
  if (config == nullptr) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: no EGL config for the window's visual 0x%lx", kOperation,
                  static_cast<unsigned long>(visualID));
    LogOnce(line);
    return nullptr;
  }
  // The address of the parameter is enough, as the window is only needed while the surface is
  // being created.
  return MakeWindowContext(display, config, &window, kOperation);
}

std::unique_ptr<VGGLContext> VGMakeWaylandWindowGLContext(wl_display* wayland, wl_egl_window* window) {
  static const char* const kOperation = "VGMakeWaylandWindowGLContext";
  if (wayland == nullptr || window == nullptr) {
    LogOnce(std::string(kOperation) + ": no Wayland display or window");
    return nullptr;
  }
  EGLDisplay display = InitialisedDisplay(EGL_PLATFORM_WAYLAND_KHR, wayland, kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  // There is no visual to match here, so the filter accepts everything and the penalty alone
  // decides.
  EGLConfig config = ChooseConfig(display, EGL_WINDOW_BIT, [](EGLConfig) { return true; });
  if (config == nullptr) {
    LogOnce(std::string(kOperation) + ": no EGL config for a desktop GL window");
    return nullptr;
  }
  return MakeWindowContext(display, config, window, kOperation);
}

// Call this while the X connection is still open and after its contexts are gone, since
// eglTerminate invalidates the display they use. Dropping the entry matters because the key is a
// pointer: a later connection at the same address would otherwise find the dead display.
void VGReleaseWindowGLDisplay(Display* xDisplay) {
  DisplayTable& table = Displays();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.displays.find(std::make_pair(static_cast<EGLenum>(EGL_PLATFORM_X11_KHR),
                                                  static_cast<void*>(xDisplay)));
  if (found == table.displays.end()) return;
  // A remembered failure has nothing to terminate and is only forgotten, so the next request tries
  // again.
  if (found->second != EGL_NO_DISPLAY) eglTerminate(found->second);
  table.displays.erase(found);
}

std::unique_ptr<VGOffscreenGLContext> VGOffscreenGLContext::make(int width, int height) {
  static const char* const kOperation = "VGOffscreenGLContext::make";
  // A pbuffer needs a real area: a request for 0 by -5 becomes 1 by 1, and the clamped size is
  // also the one readFrame uses.
  width = std::max(width, 1);
  height = std::max(height, 1);
  EGLDisplay display =
      InitialisedDisplay(EGL_PLATFORM_SURFACELESS_MESA, reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), kOperation);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLConfig config = ChooseConfig(display, EGL_PBUFFER_BIT, [](EGLConfig) { return true; });
  if (config == nullptr) {
    LogOnce(std::string(kOperation) + ": no EGL config for a desktop GL pbuffer");
    return nullptr;
  }
  EGLContext context = CreateCompatibilityContext(display, config, kOperation);
  if (context == EGL_NO_CONTEXT) return nullptr;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    LogEGLFailure(kOperation, "eglCreatePbufferSurface");
    DestroyContextAndSurface(display, context, EGL_NO_SURFACE);
    return nullptr;
  }
  return std::unique_ptr<VGOffscreenGLContext>(new VGOffscreenGLContext(display, context, surface, width, height));
}

VGOffscreenGLContext::~VGOffscreenGLContext() { DestroyContextAndSurface(mDisplay, mContext, mSurface); }

bool VGOffscreenGLContext::makeCurrentContext() { return MakeCurrent(mDisplay, mSurface, mContext); }

void VGOffscreenGLContext::flushBuffer() {
  // A pbuffer has a single buffer: the finished frame is already in place once GL has it.
  if (eglGetCurrentContext() == mContext) glFlush();
}

bool VGOffscreenGLContext::readFrame(VGRGBAImage& image) {
  // Declared before the switch, so every return below gives the thread back its former context.
  CurrentContextRestorer restorer;
  if (!makeCurrentContext()) return false;
  // The factors are widened before multiplying, so a large frame does not overflow int. At four
  // bytes a pixel, 640 by 480 takes 1228800 bytes.
  std::vector<uint8_t> rgba(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4);
  while (glGetError() != GL_NO_ERROR) {
    // Errors left by the drawing are not the read's.
  }
  // Rows must be packed without padding to fit the buffer: a row of 3 pixels is 12 bytes, but an
  // alignment of 8 left by the drawing would stretch it to 16 and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // OpenGL delivers the bottom row first, and the rows are passed on in that order.
  glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) {
    LogOnce("VGOffscreenGLContext::readFrame: glReadPixels failed");
    return false;
  }
  // The caller's image is changed only from here on, so a failed read leaves it as it was.
  image.width = mWidth;
  image.height = mHeight;
  image.rgba = std::move(rgba);
  return true;
}
