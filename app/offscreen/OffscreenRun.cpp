#include "app/offscreen/OffscreenRun.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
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

}  // namespace

int VGRunOffscreen(const VGEngineOptions& options, bool fallback) {
  const int frames = options.frames > 0 ? options.frames : kDefaultOffscreenFrames;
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
  VGRGBAImage image;
  for (int i = 0; i < frames && !VGMainLoop::quitRequested(); ++i) {
    // Only the step timer and the signal sources are on the loop, so each turn is one tick
    // unless a signal came.
    for (int k = 0; k < kOffscreenTimerTicksPerFrame && !VGMainLoop::quitRequested(); ++k) {
      g_main_context_iteration(nullptr, FALSE);
    }
    if (VGMainLoop::quitRequested()) break;
    view->animateOneFrame();
    if (VGEndRequested()) break;  // a signal came during the tick: no frame is owed
    view->drawRect(view->bounds());
    view->clearNeedsDisplay();
    meter.frameDrawn(*view);
    if (!host.readFrame(*view, image)) {
      std::fprintf(stderr, "veinglow: cannot draw offscreen: no OpenGL context\n");
      status = 1;
      break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", i);
    if (!writer.write(folder, name, std::move(image))) {
      status = 1;
      break;
    }
  }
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
