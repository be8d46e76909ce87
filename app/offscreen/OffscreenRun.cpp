#include "app/offscreen/OffscreenRun.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <new>
#include <system_error>
#include <utility>

#include "app/CommandLine.h"
#include "app/FpsMeter.h"
#include "app/MainLoop.h"
#include "app/ViewContext.h"
#include "app/offscreen/OffscreenHost.h"
#include "app/offscreen/PngWriter.h"
#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
#include "render/Scene.h"
#include "simulation/VeinGlowResourceShortage.h"

namespace {

// The offscreen host, with the meter's line drawn over every frame when it is shown.
class MeteredOffscreenHost : public VGOffscreenHost {
 public:
  explicit MeteredOffscreenHost(const VGFpsMeter* meter) : mMeter(meter) {}
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView& view) override {
    std::unique_ptr<VGGLContext> context = VGOffscreenHost::makeGLContext(view);
    if (!context || mMeter == nullptr) return context;
    return std::make_unique<VGViewContext>(std::shared_ptr<VGGLContext>(std::move(context)), mMeter);
  }

 private:
  const VGFpsMeter* mMeter;
};

// The folder for the frames: the one asked for (made when missing), else a new private one.
bool PrepareFolder(const std::string& asked, std::string& folder) {
  if (asked.empty()) {
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp("veinglow-XXXXXX", &error);
    if (made == nullptr) {
      std::fprintf(stderr, "veinglow: cannot make a temporary folder: %s\n", error->message);
      g_error_free(error);
      return false;
    }
    folder = made;
    g_free(made);
    return true;
  }
  std::string reason;
  if (g_mkdir_with_parents(asked.c_str(), 0755) != 0) {
    reason = std::strerror(errno);
  } else if (!g_file_test(asked.c_str(), G_FILE_TEST_IS_DIR)) {
    reason = "it is not a folder";
  }
  if (!reason.empty()) {
    std::fprintf(stderr, "veinglow: cannot make the folder %s: %s\n", VGEscapeForTerminal(asked).c_str(), reason.c_str());
    return false;
  }
  folder = asked;
  return true;
}

// Writes the frames one behind the run: a frame is encoded and written while the next one's
// ticks run, which leaves the routing workers idle no longer than the drawing. One frame is
// under way at a time, so a failure still ends the run at the next frame, and every file is
// the one the same frame gives when written in line.
class FrameWriter {
 public:
  // Waits for the frame under way. False, with its message printed, when it could not be written.
  bool finish() {
    if (!mPending.valid()) return true;
    std::string error;
    try {
      error = mPending.get();
    } catch (const std::bad_alloc&) {
      throw VeinGlowResourceShortage("not enough memory to write the frame %s", mPendingName.c_str());
    }
    if (error.empty()) {
      ++mWritten;
      return true;
    }
    std::fprintf(stderr, "veinglow: cannot write %s: %s\n", VGEscapeForTerminal(mPendingPath).c_str(),
                 VGEscapeForTerminal(error).c_str());
    return false;
  }
  // Once the frame before has been written: starts writing this one (`name` in `folder`), else false.
  bool write(const std::string& folder, const std::string& name, VGRGBAImage image) {
    if (!finish()) return false;
    mPendingPath = folder + "/" + name;
    mPendingName = name;
    try {
      mPending = std::async(std::launch::async, [path = mPendingPath, image = std::move(image)] {
        std::string error;
        return VGWritePNG(path, image, error) ? std::string() : (error.empty() ? std::string("unknown error") : error);
      });
    } catch (const std::system_error& error) {
      throw VeinGlowResourceShortage("cannot start a thread to write the frame %s: %s", name.c_str(), error.what());
    }
    return true;
  }
  int written() const { return mWritten; }
  ~FrameWriter() { finish(); }

 private:
  std::future<std::string> mPending;
  std::string mPendingPath;
  std::string mPendingName;
  int mWritten = 0;
};

// Draws the frames one behind the ticks: a frame is copied from the network after its tick, then
// drawn and read back on a thread of its own while the next frame's ticks run. Drawing a frame
// of a thousand nodes keeps the drawing thread busy for nearly as long as its ten ticks take
// (38 to 40 ms beside 43), and in line the routing workers waited for it. One frame is under way at a time,
// drawn with the same calls as in line, so every frame's pixels are the ones it always had. The
// renderer's memory for a frame stays in this thread's heap for the next one: given back after
// every frame, it was faulted in again, a sixth of the time a frame took.
class FrameDrawer {
 public:
  FrameDrawer(VeinGlowView& view, VGOffscreenHost& host) : mView(view), mHost(host) {
    try {
      mThread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      throw VeinGlowResourceShortage("cannot start a thread to draw the frames: %s", error.what());
    }
  }
  ~FrameDrawer() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
  }
  // Waits for the frame under way, if any: false when it was drawn but could not be read back,
  // else true, with `drawn` telling whether there was one and `image` holding it. What the
  // drawing threw is thrown here.
  bool finish(bool& drawn, VGRGBAImage& image) {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return !mFrame.has_value(); });
    drawn = mDrawn;
    mDrawn = false;
    if (mError) std::rethrow_exception(std::exchange(mError, nullptr));
    if (!drawn) return true;
    if (!mRead) return false;
    image = std::move(mImage);
    return true;
  }
  // Once the frame before has been finished: starts drawing this one.
  void draw(VGSceneFrame frame) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mFrame = std::move(frame);
    }
    mChanged.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mChanged.wait(lock, [this] { return mStop || mFrame.has_value(); });
      if (mStop) return;
      lock.unlock();
      bool read = false;
      VGRGBAImage image;
      std::exception_ptr error;
      try {
        mView.drawFrame(*mFrame);
        read = mHost.readFrame(mView, image);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      mRead = read;
      mImage = std::move(image);
      mError = error;
      mDrawn = true;
      mFrame.reset();
      mChanged.notify_all();
    }
  }

  VeinGlowView& mView;
  VGOffscreenHost& mHost;
  std::mutex mMutex;
  std::condition_variable mChanged;
  // Set by draw while the thread draws it, reset by the thread once the frame is read back.
  std::optional<VGSceneFrame> mFrame;
  // The last frame's outcome, until finish takes it.
  bool mDrawn = false;
  bool mRead = false;
  VGRGBAImage mImage;
  std::exception_ptr mError;
  bool mStop = false;
  std::thread mThread;
};

}  // namespace

int VGRunOffscreen(const VGEngineOptions& options, bool fallback) {
  const int frames = options.frames > 0 ? options.frames : kDefaultOffscreenFrames;
  // The software renderer draws on the drawing thread itself, unless whoever started the run
  // chose otherwise. With rasterizer threads of its own it keeps the parts of a frame that wait
  // for them in memory, several at a time beside the ticks (some 20 to 36 MB each at a thousand
  // nodes), and two runs of one seed now and then come out a pixel of a smoothed outline apart.
  // On the drawing thread it holds one part at a time, the frames repeat, and a frame of a
  // thousand nodes is still drawn within the ticks it is drawn beside. Set before the run starts
  // any thread, since the environment cannot safely change beside one; other drivers ignore it.
  setenv("LP_NUM_THREADS", "0", 0);
  std::string folder;
  if (!PrepareFolder(options.outDir, folder)) return 1;
  if (fallback) {
    std::printf("veinglow: no display; writing %d frames into %s\n", frames, VGEscapeForTerminal(folder).c_str());
    std::fflush(stdout);
  }

  VGFpsMeter meter(options.showFPS);
  MeteredOffscreenHost host(options.showFPS ? &meter : nullptr);
  const VGRect frame = VGMakeRect(0.0, 0.0, options.offscreenWidth, options.offscreenHeight);
  std::shared_ptr<VeinGlowView> view = VeinGlowView::initWithFrame(frame, false);
  if (!view) {
    std::fprintf(stderr, "veinglow: no view can be made for %dx%d\n", options.offscreenWidth, options.offscreenHeight);
    return 1;
  }
  // A frame here is a number of ticks, not a moment: whatever tick rate the settings name, the
  // frames stay kOffscreenTimerTicksPerFrame + 1 ticks apart, so a seeded run repeats.
  view->setMaximumTickRate(0.0);
  view->setHost(&host);
  view->startAnimation();

  int status = 0;
  FrameWriter writer;
  FrameDrawer drawer(*view, host);
  VGSceneFrame scene;
  // The number of the frame under way.
  int drawing = -1;
  // Finishes the frame under way, if any, counts it and starts writing it; false when it could
  // not be read back or written.
  auto finishDrawing = [&] {
    bool drawn = false;
    VGRGBAImage image;
    if (!drawer.finish(drawn, image)) {
      std::fprintf(stderr, "veinglow: cannot draw offscreen: no OpenGL context\n");
      return false;
    }
    if (!drawn) return true;
    meter.frameDrawn(*view);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", drawing);
    return writer.write(folder, name, std::move(image));
  };
  for (int i = 0; i < frames && !VGMainLoop::quitRequested(); ++i) {
    // Only the step timer and the signal sources are on the loop, so each turn is one tick
    // unless a signal came.
    for (int k = 0; k < kOffscreenTimerTicksPerFrame && !VGMainLoop::quitRequested(); ++k) {
      g_main_context_iteration(nullptr, FALSE);
    }
    if (VGMainLoop::quitRequested()) break;
    view->animateOneFrame();
    if (VGEndRequested()) break;  // a signal came during the tick: no frame is owed
    // The frame is copied while the one before may still be drawn; the meter counts a frame once
    // it is finished, while no other is being drawn, since its line is drawn over every frame.
    view->recordFrame(scene);
    view->clearNeedsDisplay();
    if (!finishDrawing()) {
      status = 1;
      break;
    }
    drawer.draw(std::move(scene));
    drawing = i;
  }
  if (status == 0 && !finishDrawing()) status = 1;
  if (!writer.finish()) status = 1;
  const int written = writer.written();
  view->stopAnimation();
  view->setHost(nullptr);
  view.reset();
  if (status == 0) {
    std::printf("veinglow: wrote %d frames into %s\n", written, VGEscapeForTerminal(folder).c_str());
    std::fflush(stdout);
  }
  return status;
}
