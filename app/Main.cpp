// veinglow: the engine. It reads the command line, seeds the random numbers once, puts the
// command-line settings above the saved ones, and runs the views of the chosen mode on the main
// loop until a key, a signal, the sheet or the window ends it (-saver: the user's return). Ended
// by a signal, it dies by that signal once every view has stopped. Short of memory or of a
// thread, it ends with one line saying what failed, and status 1.
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "app/EndingSignals.h"
#include "app/MainLoop.h"
#include "app/PidFile.h"
#include "app/offscreen/OffscreenRun.h"
#include "app/x11/XWindows.h"
#ifdef VEINGLOW_WAYLAND
#include "app/wayland/WaylandDisplay.h"
#endif
#include "platform/Bundle.h"
#include "platform/SettingsStore.h"
#include "simulation/VeinGlowResourceShortage.h"

namespace {

std::terminate_handler gUncaughtExceptionHandler = nullptr;

// A failed allocation or thread start that nothing handles (a larger network than the memory
// holds, a thread the system refuses) ends the program here, where it happened: one line naming
// what failed, and status 1. Nothing is unwound first, so no view is stopped half-way through a
// tick or a routing pass, and nothing is saved: the settings file stays as it was. Every other
// exception that nothing catches ends the program as it would anyway.
[[noreturn]] void EndForLackOfResources() {
  char line[256];
  const char* what = nullptr;
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const VeinGlowResourceShortage& shortage) {
      what = shortage.what();
    } catch (const std::bad_alloc&) {
      what = "not enough memory";
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::resource_unavailable_try_again) {
        std::snprintf(line, sizeof line, "cannot start a thread: %s", error.what());
        what = line;
      }
    } catch (...) {
    }
  }
  if (what == nullptr) {
    gUncaughtExceptionHandler();
    std::abort();
  }
  std::fflush(stdout);
  std::fprintf(stderr, "veinglow: %s\n", what);
  _exit(1);
}

void SeedRandom(const VGEngineOptions& options) {
  if (options.seed) {
    srandom(static_cast<unsigned>(*options.seed));
    return;
  }
  // Every run shows a new network.
  struct timeval now;
  gettimeofday(&now, nullptr);
  srandom(static_cast<unsigned>(now.tv_sec) ^ static_cast<unsigned>(now.tv_usec) ^
          (static_cast<unsigned>(getpid()) << 16));
}

// Makes the X windows of the mode and starts their views; false, with the reason, when it cannot.
bool OpenViews(VGXDisplay& x, const VGEngineOptions& options, std::string& error) {
  bool started = false;
  switch (options.mode) {
    case VGEngineMode::Window:
      started = x.openWindow(options.geometry, options.showFPS, error);
      break;
    case VGEngineMode::Fullscreen:
      started = x.openFullscreen(options.showFPS, error);
      break;
    case VGEngineMode::Saver:
      started = x.openSaver(options.showFPS, error);
      break;
    case VGEngineMode::Foreign:
      started = x.attachForeignWindow(options.useRoot ? 0 : options.windowID, options.showFPS, error);
      break;
    case VGEngineMode::Settings:
      started = x.openSettings(options.showFPS, error);
      break;
    case VGEngineMode::Background:
      error = "-background draws on a Wayland compositor's background layer, and there is none (WAYLAND_DISPLAY is not set)";
      break;
    case VGEngineMode::Offscreen:
      break;
  }
  return started;
}

#ifdef VEINGLOW_WAYLAND
bool OpenViews(VGWaylandDisplay& wayland, const VGEngineOptions& options, std::string& error) {
  return wayland.openViews(options, error);
}
#endif

template <typename Displays>
int RunOnDisplay(Displays& displays, const VGEngineOptions& options) {
  std::string error;
  if (!OpenViews(displays, options, error)) {
    std::fprintf(stderr, "veinglow: %s\n", error.c_str());
    displays.closeAll();
    return 1;
  }
  VGMainLoop::run();
  displays.closeAll();
  return 0;
}

// A display variable's value; none when it is not set or empty, which counts as not set.
const char* NamedDisplay(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Runs the mode on the Wayland compositor; none when this build cannot and X11 may be tried
// instead (the compositor was not asked for by name). A compositor that was asked for, or that
// WAYLAND_DISPLAY names, and cannot be reached is an error: the user meant that one, not X11.
std::optional<int> RunOnWayland(const VGEngineOptions& options, const char* named) {
#ifdef VEINGLOW_WAYLAND
  if (std::unique_ptr<VGWaylandDisplay> wayland = VGWaylandDisplay::open()) return RunOnDisplay(*wayland, options);
  if (named != nullptr) {
    std::fprintf(stderr, "veinglow: cannot connect to the Wayland compositor %s\n", VGEscapeForTerminal(named).c_str());
  } else {
    std::fprintf(stderr, "veinglow: cannot connect to the Wayland compositor\n");
  }
#else
  (void)named;
  if (options.windowSystem != VGWindowSystem::Wayland && options.mode != VGEngineMode::Background) return std::nullopt;
  std::fprintf(stderr, "veinglow: this build has no Wayland support\n");
#endif
  return 1;
}

int RunEngine(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "veinglow";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const char* xscreensaverWindow = std::getenv("XSCREENSAVER_WINDOW");
  VGParseResult parsed =
      VGParseCommandLine(args, xscreensaverWindow ? std::optional<std::string>(xscreensaverWindow) : std::nullopt);
  if (!parsed.ok()) {
    std::fprintf(stderr, "veinglow: %s\n%s", parsed.error.c_str(), VGUsage(program).c_str());
    return 1;
  }
  const VGEngineOptions& options = parsed.options;
  if (options.help) {
    std::printf("%s", VGUsage(program).c_str());
    return 0;
  }
  if (options.version) {
    std::printf("veinglow %s\n", VEINGLOW_VERSION);
    return 0;
  }
  // First of all that the run does, so that whoever waits for the run to end can end it from
  // the start; removed as the run ends, whatever ends it.
  VGPidFile pidFile;
  std::string pidFileError;
  if (!options.pidFile.empty() && !pidFile.open(options.pidFile, pidFileError)) {
    std::fprintf(stderr, "veinglow: %s\n", pidFileError.c_str());
    return 1;
  }

  // The display named on the command line is the one for everything of this run that opens
  // one: the views' connection, GTK's for the sheet, and the help pages the sheet opens.
  if (options.displayName) setenv("DISPLAY", options.displayName->c_str(), 1);

  SeedRandom(options);
  ScreenSaverDefaults& store = ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
  for (const auto& [key, value] : options.settings) store.setCommandLineValue(key, value);
  // XScreenSaver's dialog passes a choice on the command line only when it differs from the
  // default the dialog shows. In the window that XScreenSaver (or xsecurelock, which runs the same
  // commands) names, a setting left off the command line is that default, not a value once saved
  // with the sheet, so that what the dialog shows is what runs.
  if (options.mode == VGEngineMode::Foreign && xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
    store.ignoreSavedValues();
  }
  VGMainLoop::installSignalSources();

  const char* waylandDisplay = NamedDisplay("WAYLAND_DISPLAY");
  int status = 0;
  std::optional<int> onWayland;
  if (options.mode == VGEngineMode::Offscreen) {
    status = VGRunOffscreen(options, false);
  } else if (VGUsesWayland(options, waylandDisplay) && (onWayland = RunOnWayland(options, waylandDisplay))) {
    status = *onWayland;
  } else if (std::unique_ptr<VGXDisplay> x = VGXDisplay::open()) {
    status = RunOnDisplay(*x, options);
  } else if (const char* xDisplay = NamedDisplay("DISPLAY")) {
    // Named by DISPLAY or -display, the server does not answer: frames would hide that.
    std::fprintf(stderr, "veinglow: cannot open the display %s\n", VGEscapeForTerminal(xDisplay).c_str());
    status = 1;
  } else if (options.mode == VGEngineMode::Window && options.windowSystem == VGWindowSystem::Automatic &&
             waylandDisplay == nullptr) {
    // Nothing names a display at all: frames are what this run can show.
    status = VGRunOffscreen(options, true);
  } else {
    std::fprintf(stderr, "veinglow: cannot open the display: DISPLAY is not set\n");
    status = 1;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  gUncaughtExceptionHandler = std::set_terminate(EndForLackOfResources);
  // First, before anything that could take time (the settings, the display): a signal at any
  // moment from here on gives the orderly end.
  VGEndingSignals::catchFromNow();
  const int status = RunEngine(argc, argv);
  VGEndingSignals::endByTheSignalReceived();
  return status;
}
