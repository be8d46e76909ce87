#include "app/x11/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "app/SettingsSheet.h"
#include "app/x11/XWindowGLContext.h"
#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "simulation/VeinGlowResourceShortage.h"

// One window a view draws into, with the one GL surface it keeps while its views come and go.
class VGXWindow : public VGViewSurface {
 public:
  VGXWindow(Display* display, Window id, bool foreign, bool isPreview, bool showFPS)
      : mDisplay(display), mID(id), mForeign(foreign), mRunner(*this, isPreview, showFPS) {}

  ~VGXWindow() override {
    mRunner.stop();
    mContext.reset();
    if (!mForeign) XDestroyWindow(mDisplay, mID);
  }

  std::shared_ptr<VGGLContext> surfaceContext() override {
    if (!mContext && !mGone) {
      std::unique_ptr<VGGLContext> made = VGMakeWindowGLContext(mDisplay, mID);
      if (made) mContext = std::move(made);
    }
    return mContext;
  }

  Window id() const { return mID; }
  bool foreign() const { return mForeign; }
  VGViewRunner& runner() { return mRunner; }
  VGSize size() const { return mSize; }
  void setSize(VGSize size) { mSize = size; }
  std::optional<VGSize>& pendingSize() { return mPendingSize; }
  // Someone else took the window down. The note may come from inside a draw (an X error of the
  // swap), so the view is left alone here; the program ends at the loop's next turn.
  void markGone() { mGone = true; }
  bool gone() const { return mGone; }

 private:
  Display* mDisplay;
  Window mID;
  bool mForeign;
  bool mGone = false;
  VGSize mSize;
  std::optional<VGSize> mPendingSize;
  std::shared_ptr<VGGLContext> mContext;
  VGViewRunner mRunner;
};

namespace {

VGXDisplay* gErrorTarget = nullptr;
// The handler that was in place before ours (GTK installs one for its own connection).
XErrorHandler gPreviousErrorHandler = nullptr;

// Errors on our connection must not end the program: a window of someone else's may vanish at
// any moment, and the requests already on their way to it then fail. Errors on another
// connection (GTK's) go to the handler that owns it.
int OnXError(Display* display, XErrorEvent* error) {
  if (gErrorTarget == nullptr || display != gErrorTarget->display()) {
    return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, error) : 0;
  }
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    gErrorTarget->noteWindowError(error->resourceid);
    return 0;
  }
  // Any other error is a fault worth knowing of; said once for each kind, since a request that
  // fails in a frame fails in every frame.
  static std::mutex reportedMutex;
  static std::set<std::tuple<int, int, int>> reported;
  {
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (!reported.emplace(error->error_code, error->request_code, error->minor_code).second) return 0;
  }
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  VGLog("%s: X error %s, request %d.%d, resource 0x%lx", "veinglow", text, error->request_code, error->minor_code,
        error->resourceid);
  return 0;
}

// The connection itself is lost: the server and every window on it are gone. Whichever thread
// notices first says so; another one waits here until the process has ended.
[[noreturn]] void ConnectionLost() {
  static std::mutex once;
  once.lock();
  VGLog("%s: the connection to the X server is lost", "veinglow");
  std::fflush(stdout);
  _exit(0);
}

int OnXIOError(Display*) { ConnectionLost(); }

// Mesa's software path never returns from a swap whose connection fails under it (it splits the
// image by the connection's largest request, which a failed connection gives as 0), so the main
// thread cannot be relied on to notice that the server has gone. A thread of its own waits for
// the server to hang up; it reads nothing, so Xlib's reading is left alone.
void WatchForHangUp(int fd) {
  const auto watch = [fd] {
    pthread_setname_np(pthread_self(), "VeinGlow xwatch");
    pollfd watched{fd, POLLRDHUP, 0};
    for (;;) {
      if (poll(&watched, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((watched.revents & POLLNVAL) != 0) return;
      if ((watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) ConnectionLost();
    }
  };
  try {
    std::thread(watch).detach();
  } catch (const std::system_error& error) {
    throw VeinGlowResourceShortage("cannot start a thread to watch the X connection: %s", error.what());
  }
}

// Xlib keeps one handler of each kind for the whole process, and GTK sets both when it starts.
void InstallErrorHandler() {
  XErrorHandler previous = XSetErrorHandler(OnXError);
  if (previous != OnXError) gPreviousErrorHandler = previous;
  XSetIOErrorHandler(OnXIOError);
}

bool gGtkReady = false;

bool EnsureGtk() {
  if (!gGtkReady) {
    // Numbers in the settings file and on standard output stay in the C locale.
    gtk_disable_setlocale();
    gGtkReady = gtk_init_check(nullptr, nullptr);
    // GTK's X error handler ends the program on any error of any connection, and its handler of
    // a lost connection ends it with status 1; ours go first again, and the error handler hands
    // GTK the errors of its own connection.
    InstallErrorHandler();
    if (!gGtkReady) VGLog("%s: cannot open the settings sheet: GTK cannot start", "veinglow");
  }
  return gGtkReady;
}

// Shows the view's settings sheet; false when it cannot be loaded.
bool PresentSheet(VeinGlowView* view, std::function<void()> onEnd) {
  if (view == nullptr || !EnsureGtk()) return false;
  return VGPresentSettingsSheet(view, std::move(onEnd));
}

}  // namespace

struct VGXEventSource {
  GSource source;
  VGXDisplay* owner;
  GPollFD fd;

  static gboolean Prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return XPending(reinterpret_cast<VGXEventSource*>(s)->owner->mDisplay) > 0;
  }
  static gboolean Check(GSource* s) {
    auto* self = reinterpret_cast<VGXEventSource*>(s);
    return (self->fd.revents & G_IO_IN) != 0 || XPending(self->owner->mDisplay) > 0;
  }
  static gboolean Dispatch(GSource* s, GSourceFunc, gpointer) {
    VGXDisplay* owner = reinterpret_cast<VGXEventSource*>(s)->owner;
    while (XPending(owner->mDisplay) > 0) {
      XEvent event;
      XNextEvent(owner->mDisplay, &event);
      owner->handleEvent(event);
    }
    owner->applyPendingResizes();
    return G_SOURCE_CONTINUE;
  }
};

namespace {
GSourceFuncs gXEventFuncs = {VGXEventSource::Prepare, VGXEventSource::Check, VGXEventSource::Dispatch,
                             nullptr, nullptr, nullptr};
}

std::unique_ptr<VGXDisplay> VGXDisplay::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::unique_ptr<VGXDisplay>(new VGXDisplay(display));
}

VGXDisplay::VGXDisplay(Display* display) : mDisplay(display) {
  gErrorTarget = this;
  InstallErrorHandler();
  WatchForHangUp(ConnectionNumber(mDisplay));
  mDeleteWindow = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
  attachEventSource();
}

// The connection stays open: EGL keeps its display on it for the life of the process.
VGXDisplay::~VGXDisplay() {
  closeAll();
  if (mEventSourceID != 0) g_source_remove(mEventSourceID);
  gErrorTarget = nullptr;
}

void VGXDisplay::attachEventSource() {
  GSource* source = g_source_new(&gXEventFuncs, sizeof(VGXEventSource));
  auto* x = reinterpret_cast<VGXEventSource*>(source);
  x->owner = this;
  x->fd.fd = ConnectionNumber(mDisplay);
  x->fd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  x->fd.revents = 0;
  g_source_add_poll(source, &x->fd);
  mEventSourceID = g_source_attach(source, nullptr);
  g_source_unref(source);
}

Cursor VGXDisplay::invisibleCursor() {
  if (mInvisibleCursor == 0) {
    // A cursor of one pixel that its mask leaves out.
    const char nothing = 0;
    Pixmap blank = XCreateBitmapFromData(mDisplay, DefaultRootWindow(mDisplay), &nothing, 1, 1);
    XColor black{};
    mInvisibleCursor = XCreatePixmapCursor(mDisplay, blank, blank, &black, &black, 0, 0);
    XFreePixmap(mDisplay, blank);
  }
  return mInvisibleCursor;
}

VGXWindow* VGXDisplay::makeWindow(int x, int y, int width, int height, bool borderless, bool isPreview,
                                  bool showFPS) {
  const int screen = DefaultScreen(mDisplay);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(mDisplay, screen);
  attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
  if (mEndsOnReturn) attributes.event_mask |= ButtonPressMask | PointerMotionMask;
  unsigned long mask = CWBackPixel | CWEventMask;
  // Over a full-screen view the pointer would only stand in the way of the picture.
  if (borderless) {
    attributes.cursor = invisibleCursor();
    mask |= CWCursor;
  }
  Window id = XCreateWindow(mDisplay, RootWindow(mDisplay, screen), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            mask, &attributes);
  XStoreName(mDisplay, id, isPreview ? "VeinGlow preview" : "VeinGlow");
  XClassHint classHint{const_cast<char*>("veinglow"), const_cast<char*>("VeinGlow")};
  XSetClassHint(mDisplay, id, &classHint);
  XSetWMProtocols(mDisplay, id, &mDeleteWindow, 1);

  // A plain window may be resized (its view is rebuilt for the new size). A full-screen one keeps
  // the size of its monitor, and the preview beside the settings sheet its own, so that a tiling
  // window manager floats it instead of fitting it into a tile.
  const bool fixedSize = borderless || isPreview;
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USSize | (x != 0 || y != 0 ? USPosition : 0) | (fixedSize ? PMinSize | PMaxSize : 0);
  hints->x = x;
  hints->y = y;
  hints->width = width;
  hints->height = height;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(mDisplay, id, hints);
  XFree(hints);

  if (borderless) {
    struct {
      unsigned long flags, functions, decorations;
      long inputMode;
      unsigned long status;
    } motifHints{2, 0, 0, 0, 0};  // decorations given, none of them
    Atom motif = XInternAtom(mDisplay, "_MOTIF_WM_HINTS", False);
    XChangeProperty(mDisplay, id, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motifHints), 5);
    Atom state = XInternAtom(mDisplay, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(mDisplay, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(mDisplay, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  }
  XMapRaised(mDisplay, id);
  XFlush(mDisplay);

  auto window = std::make_unique<VGXWindow>(mDisplay, id, false, isPreview, showFPS);
  window->setSize(VGSize{static_cast<double>(width), static_cast<double>(height)});
  VGXWindow* made = window.get();
  mWindows.push_back(std::move(window));
  return made;
}

bool VGXDisplay::openWindow(const VGGeometry& geometry, bool showFPS, std::string& error) {
  VGXWindow* window = makeWindow(geometry.x.value_or(0), geometry.y.value_or(0), geometry.width,
                                 geometry.height, false, false, showFPS);
  if (!window->runner().start(window->size())) {
    error = "no view can be made for the window";
    return false;
  }
  return true;
}

bool VGXDisplay::openFullscreen(bool showFPS, std::string& error) {
  const int screen = DefaultScreen(mDisplay);
  struct Area {
    int x, y, width, height;
  };
  std::vector<Area> areas;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(mDisplay, RootWindow(mDisplay, screen), True, &count);
  for (int i = 0; monitors != nullptr && i < count; ++i) {
    areas.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  // A server without XRandR monitors still has its screen.
  if (areas.empty()) areas.push_back({0, 0, DisplayWidth(mDisplay, screen), DisplayHeight(mDisplay, screen)});
  for (const Area& area : areas) {
    VGXWindow* window = makeWindow(area.x, area.y, area.width, area.height, true, false, showFPS);
    if (!window->runner().start(window->size())) {
      error = "no view can be made for a monitor";
      return false;
    }
  }
  return true;
}

bool VGXDisplay::openSaver(bool showFPS, std::string& error) {
  mEndsOnReturn = true;
  // The pointer's travel counts from where it is as the saver starts.
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned buttons = 0;
  if (XQueryPointer(mDisplay, DefaultRootWindow(mDisplay), &root, &child, &rootX, &rootY, &windowX, &windowY,
                    &buttons)) {
    mPointerSlack.restartAt(rootX, rootY);
  }
  return openFullscreen(showFPS, error);
}

// What stands for the root window: a virtual root when a window manager or a screen saver has
// put one over the real root, naming it in the __SWM_VROOT property of a child of the root.
Window VGXDisplay::virtualRootWindow() const {
  Window root = DefaultRootWindow(mDisplay);
  Atom property = XInternAtom(mDisplay, "__SWM_VROOT", True);
  if (property == None) return root;  // no client ever named one
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(mDisplay, root, &rootReturn, &parent, &children, &count) == 0) return root;
  Window found = root;
  for (unsigned i = 0; i < count && found == root; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A child may go away meanwhile; the error handler takes that failure as no property.
    if (XGetWindowProperty(mDisplay, children[i], property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && items == 1 && data != nullptr) {
      found = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool VGXDisplay::attachForeignWindow(unsigned long windowID, bool showFPS, std::string& error) {
  Window id = windowID != 0 ? static_cast<Window>(windowID) : virtualRootWindow();
  XWindowAttributes attributes;
  if (XGetWindowAttributes(mDisplay, id, &attributes) == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "no such window: 0x%lx", static_cast<unsigned long>(id));
    error = text;
    return false;
  }
  // Only the window's size and its end concern us; its input belongs to its owner.
  XSelectInput(mDisplay, id, attributes.your_event_mask | StructureNotifyMask);
  auto window = std::make_unique<VGXWindow>(mDisplay, id, true, false, showFPS);
  window->setSize(VGSize{static_cast<double>(attributes.width), static_cast<double>(attributes.height)});
  VGXWindow* made = window.get();
  mWindows.push_back(std::move(window));
  if (!made->runner().start(made->size())) {
    error = "no view can be made for the window";
    return false;
  }
  return true;
}

bool VGXDisplay::openSettings(bool showFPS, std::string& error) {
  VGXWindow* preview = makeWindow(0, 0, 400, 300, false, true, showFPS);
  if (!preview->runner().start(preview->size())) {
    error = "no view can be made for the preview";
    return false;
  }
  if (!PresentSheet(preview->runner().view(), [] { VGMainLoop::requestQuit(); })) {
    error = "the settings sheet cannot be shown";
    return false;
  }
  return true;
}

void VGXDisplay::closeAll() {
  for (auto& window : mWindows) window->runner().stop();
  mWindows.clear();
  XFlush(mDisplay);
}

void VGXDisplay::noteWindowError(unsigned long resource) {
  for (auto& window : mWindows) {
    if (window->foreign() && window->id() == resource && !window->gone()) {
      VGLog("%s: the window 0x%lx went away", "veinglow", resource);
      window->markGone();
      VGMainLoop::requestQuit();
    }
  }
}

VGXWindow* VGXDisplay::windowFor(Window id) const {
  for (const auto& window : mWindows) {
    if (window->id() == id) return window.get();
  }
  return nullptr;
}

void VGXDisplay::handleEvent(const XEvent& event) {
  VGXWindow* window = windowFor(event.xany.window);
  if (window == nullptr) return;
  switch (event.type) {
    case KeyPress: {
      KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
      if (mEndsOnReturn || key == XK_Escape || key == XK_q) {
        VGMainLoop::requestQuit();
      } else if (key == XK_s) {
        PresentSheet(window->runner().view(), nullptr);
      }
      break;
    }
    case ButtonPress:  // selected by the saver alone
      VGMainLoop::requestQuit();
      break;
    case MotionNotify:
      if (mPointerSlack.movedAway(event.xmotion.x_root, event.xmotion.y_root)) VGMainLoop::requestQuit();
      break;
    case MapNotify:
      // The keys must come to the saver wherever the focus was, and the window can take the
      // focus only once it is shown.
      if (mEndsOnReturn && !mFocusTaken) {
        XSetInputFocus(mDisplay, window->id(), RevertToParent, CurrentTime);
        mFocusTaken = true;
      }
      break;
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == mDeleteWindow) VGMainLoop::requestQuit();
      break;
    case ConfigureNotify: {
      VGSize size{static_cast<double>(event.xconfigure.width), static_cast<double>(event.xconfigure.height)};
      window->pendingSize() = size;
      break;
    }
    case DestroyNotify:
      if (window->foreign() && event.xdestroywindow.window == window->id() && !window->gone()) {
        window->markGone();
        VGMainLoop::requestQuit();
      }
      break;
    default:
      break;
  }
}

// A window changed its size (someone else's, or ours resized by the user or the window manager):
// the view's bounds are fixed for its life, so a new view is made for the new size; the window's
// GL surface stays.
void VGXDisplay::applyPendingResizes() {
  for (auto& window : mWindows) {
    std::optional<VGSize>& pending = window->pendingSize();
    if (!pending) continue;
    VGSize size = *pending;
    pending.reset();
    if (window->gone()) continue;
    VGSize current = window->size();
    if (size.width == current.width && size.height == current.height) continue;
    window->setSize(size);
    window->runner().rebuild(size);
  }
}
