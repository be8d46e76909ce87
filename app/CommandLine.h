// The engine's command line: XScreenSaver's conventions for a GL hack. Options are single-dash
// long options; a double dash is accepted too. Parsing only reads: it touches no display, file
// or setting, so the engine and its tests share it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Where the frames go.
enum class VGEngineMode {
  Window,      // one window of the given geometry (the default)
  Fullscreen,  // one borderless window per monitor
  Saver,       // as Fullscreen, the pointer hidden, until the user comes back (a key, a button,
               // a touch, the pointer moved beyond a few pixels)
  Background,  // one view per output on the Wayland compositor's background layer
  Foreign,     // an existing window: -root, -window-id or XSCREENSAVER_WINDOW
  Offscreen,   // PNG frames, no X server
  Settings,    // the settings sheet beside a preview window
};

// Which display server the views go to. Someone else's window (Foreign) is always an X window.
enum class VGWindowSystem {
  Automatic,  // Wayland when WAYLAND_DISPLAY is set, else X11
  X11,        // -x11
  Wayland,    // -wayland
};

struct VGGeometry {
  int width = 1024;
  int height = 768;
  std::optional<int> x;
  std::optional<int> y;
};

struct VGEngineOptions {
  VGEngineMode mode = VGEngineMode::Window;
  VGWindowSystem windowSystem = VGWindowSystem::Automatic;
  VGGeometry geometry;
  // Foreign mode: the window to draw into; 0 with useRoot means the root window.
  bool useRoot = false;
  unsigned long windowID = 0;
  // Offscreen mode.
  int frames = 0;  // 0: the default count
  std::string outDir;  // empty: a new private temporary folder
  int offscreenWidth = 1024;
  int offscreenHeight = 768;
  // Settings for this run only, by their keys in the settings store (booleans as 0 or 1); the
  // tick rate (tickRate) among them.
  std::map<std::string, long long> settings;
  std::optional<unsigned long> seed;
  bool showFPS = false;
  // -display: the X display to use instead of DISPLAY's.
  std::optional<std::string> displayName;
  // -pid-file: where the program keeps its process id while it runs; empty: nowhere.
  std::string pidFile;
  bool help = false;
  bool version = false;
};

struct VGParseResult {
  VGEngineOptions options;
  // Empty on success; otherwise the one line that names the bad option or value.
  std::string error;
  bool ok() const { return error.empty(); }
};

constexpr int kDefaultOffscreenFrames = 30;

// args excludes the program name. xscreensaverWindow is the value of XSCREENSAVER_WINDOW, if set:
// it names the window to draw into and wins over -root.
VGParseResult VGParseCommandLine(const std::vector<std::string>& args,
                                 const std::optional<std::string>& xscreensaverWindow);

// Whether the views go to a Wayland compositor: when asked for (-wayland, -background), or when
// WAYLAND_DISPLAY names one (waylandDisplay is its value, if set) and nothing asks for X11.
// Someone else's window (-root, -window-id, XSCREENSAVER_WINDOW) is always an X window.
bool VGUsesWayland(const VGEngineOptions& options, const char* waylandDisplay);

// The usage text, ending with a newline.
std::string VGUsage(const std::string& programName);

// Text as it is safe to print on a terminal: well-formed UTF-8 as it is, but for the control
// characters (C0, DEL, C1), whose bytes become \xNN, as does every byte that is not part of a
// well-formed UTF-8 character.
std::string VGEscapeForTerminal(const std::string& text);
