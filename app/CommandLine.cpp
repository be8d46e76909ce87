#include "app/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/PointerSlack.h"
#include "module/NodeCountRange.h"
#include "module/TickRateRange.h"

namespace {

// A whole decimal number, nothing before or after it.
std::optional<long long> ParseDecimal(const std::string& text) {
  // A long long holds at most 19 digits. The length test bounds the input, and the errno test
  // below catches 19-digit numbers that are still too large, such as 9999999999999999999.
  if (text.empty() || text.size() > 19) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits; strtoll would give 0 for it without setting errno.
  if (start == text.size()) return std::nullopt;
  // The digits are checked by hand because strtoll skips leading blanks, takes a "+" and stops
  // quietly at the first odd character: "12ab" would otherwise read as 12.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // look like a failure here.
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0) return std::nullopt;
  return value;
}

// An X window id: hexadecimal with 0x, or decimal; never 0.
std::optional<unsigned long> ParseWindowID(const std::string& text) {
  // The length must exceed 2 for the prefix to count, so a bare "0x" is treated as decimal and
  // fails at its "x".
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  // Eight hexadecimal or ten decimal digits are enough for 32 bits. Leading zeros count towards
  // the limit, so "0x000000001" is refused although its value is 1.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return std::nullopt;
  }
  unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  // Ten decimal digits can pass 32 bits, so the length test alone does not do: 4294967295 is the
  // largest id accepted. 0 stays out because the options use a window id of 0 for "none named".
  if (value == 0 || value > 0xFFFFFFFFul) return std::nullopt;
  return value;
}

// Bounds the offsets of a geometry as well as its sides.
constexpr int kMaxSide = 16384;

// "WxH": both sides from 1 to kMaxSide. Returns the rest of the text after H in rest.
bool ParseSize(const std::string& text, int& width, int& height, std::string& rest) {
  // The first x splits the sides and the first sign after it ends the height: "800x600+10+20"
  // gives "800", "600" and a rest of "+10+20". The outputs are written only once both sides have
  // passed.
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  size_t end = text.find_first_of("+-", x + 1);
  std::string w = text.substr(0, x);
  std::string h = text.substr(x + 1, end == std::string::npos ? std::string::npos : end - x - 1);
  auto wv = ParseDecimal(w);
  auto hv = ParseDecimal(h);
  // A side written with a minus sign also fails the lower bound of 1. Testing the upper bound on
  // the long long before the casts below keeps a huge number from being cut down to a plausible
  // int.
  if (!wv || !hv || w[0] == '-' || h[0] == '-' || *wv < 1 || *hv < 1 || *wv > kMaxSide || *hv > kMaxSide) {
    return false;
  }
  width = static_cast<int>(*wv);
  height = static_cast<int>(*hv);
  rest = end == std::string::npos ? "" : text.substr(end);
  return true;
}

// "WxH" or "WxH+X+Y" (offsets from the top left of the screen, as X gives them). Each geometry
// is whole: one without offsets leaves the place to the window manager, whatever came before.
bool ParseGeometry(const std::string& text, VGGeometry& geometry) {
  // Filled apart from the caller's geometry, which therefore stays as it was when the text turns
  // out to be bad.
  VGGeometry parsed;
  std::string rest;
  if (!ParseSize(text, parsed.width, parsed.height, rest)) return false;
  if (!rest.empty()) {
    // Only "+" offsets are taken. "+10-20" fails too, since the search for the second "+" finds
    // none.
    if (rest[0] != '+') return false;
    size_t second = rest.find('+', 1);
    if (second == std::string::npos) return false;
    auto x = ParseDecimal(rest.substr(1, second - 1));
    auto y = ParseDecimal(rest.substr(second + 1));
    // ParseDecimal accepts "-0" and negative numbers, so the minus sign is tested on the text
    // itself. Both numbers have parsed by the time the characters are read, so neither index falls
    // on an empty part.
    if (!x || !y || rest[1] == '-' || rest[second + 1] == '-' || *x > kMaxSide || *y > kMaxSide) return false;
    parsed.x = static_cast<int>(*x);
    parsed.y = static_cast<int>(*y);
  }
  geometry = parsed;
  return true;
}

// The curves by their numbers, in the words of the settings sheet and XScreenSaver's dialog.
constexpr const char* kTrafficCurves[] = {
    "Busy routes get cheaper (in proportion)",
    "Busy routes get cheaper (square root)",
    "Busy routes get much cheaper (square)",
    "Busy routes get cheaper very fast (exponential)",
    "Busy routes get slowly cheaper (logarithm)",
    "Busy routes get cheaper, crowded ones dearer (bump)",
};
constexpr const char* kDistanceCurves[] = {
    "Long hops cost their length (straight)",
    "Long hops cost less than their length (square root)",
    "Long hops cost much more (square)",
    "Short hops almost free, long ones dear (exponential)",
    "Length hardly matters (logarithm)",
};

// One line a curve: its number, then its name.
template <size_t N>
std::string CurveLines(const char* const (&names)[N]) {
  std::string lines;
  for (size_t curve = 0; curve < N; ++curve) lines += "                            " + std::to_string(curve) + "  " + names[curve] + "\n";
  return lines;
}

// An option with a whole-number value: its name without dashes, the settings key it is stored
// under, and the accepted range with both ends included.
struct RangeOption {
  const char* name;
  const char* key;
  long long low;
  long long high;
};

constexpr RangeOption kRangeOptions[] = {
    {"nodes", "numNodes", kMinOptimalNodeCount, kMaxOptimalNodeCount},
    {"traffic-weight", "trafficWeight", 0, std::ssize(kTrafficCurves) - 1},
    {"distance-weight", "distanceWeight", 0, std::ssize(kDistanceCurves) - 1},
    {"tick-rate", "tickRate", 0, kMaxTickRate},
};

// An option without a value that stores a fixed number under a settings key.
struct FlagOption {
  const char* name;
  const char* key;
  long long value;
};

// The two names of a pair share a key, so the last one given wins: "-death -no-death" leaves
// packageOfDeath at 0. The parser needs no change for a new row.
constexpr FlagOption kFlagOptions[] = {
    {"turnover", "createDestroyNodes", 1},
    {"no-turnover", "createDestroyNodes", 0},
    {"death", "packageOfDeath", 1},
    {"no-death", "packageOfDeath", 0},
};

// The length of the well-formed UTF-8 character that begins at text[at], or 0: a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or a cut-off
// sequence is not one.
size_t WellFormedCharacterLength(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The second byte's range narrows where the lead alone would allow an overlong form, a
  // surrogate or a code point too large.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// C0 controls and DEL, and the C1 controls U+0080 to U+009F (C2 80 to C2 9F), which a terminal
// may take as the start of a control sequence just as it takes ESC.
bool IsControlCharacter(const std::string& text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace

std::string VGEscapeForTerminal(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = WellFormedCharacterLength(text, at);
    if (length != 0 && !IsControlCharacter(text, at, length)) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    // Every byte of a control character; a byte that begins no character alone, so that the
    // bytes after it are read afresh.
    for (const size_t end = at + (length != 0 ? length : 1); at < end; ++at) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
      out += hex;
    }
  }
  return out;
}

VGParseResult VGParseCommandLine(const std::vector<std::string>& args,
                                 const std::optional<std::string>& xscreensaverWindow) {
  VGParseResult result;
  VGEngineOptions& o = result.options;
  auto fail = [&](const std::string& line) {
    result.error = line;
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name;
    if (arg.rfind("--", 0) == 0) {
      name = arg.substr(2);
    } else if (arg.size() > 1 && arg[0] == '-') {
      name = arg.substr(1);
    } else {
      return fail("unexpected argument: " + VGEscapeForTerminal(arg));
    }
    const std::string shown = VGEscapeForTerminal(arg);
    // The value of an option that takes one.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto badValue = [&](const std::string& v, const std::string& expected) {
      return fail("bad value for " + shown + ": " + VGEscapeForTerminal(v) + " (" + expected + ")");
    };
    std::string v;

    if (name == "help" || name == "h") {
      o.help = true;
    } else if (name == "version") {
      o.version = true;
    } else if (name == "window") {
      // XScreenSaver's hacks take it for their own window, which is the default here.
      o.mode = VGEngineMode::Window;
      o.useRoot = false;
      o.windowID = 0;
    } else if (name == "fullscreen") {
      o.mode = VGEngineMode::Fullscreen;
    } else if (name == "saver") {
      o.mode = VGEngineMode::Saver;
    } else if (name == "background") {
      o.mode = VGEngineMode::Background;
    } else if (name == "x11") {
      o.windowSystem = VGWindowSystem::X11;
    } else if (name == "wayland") {
      o.windowSystem = VGWindowSystem::Wayland;
    } else if (name == "root") {
      o.mode = VGEngineMode::Foreign;
      o.useRoot = true;
      o.windowID = 0;
    } else if (name == "offscreen") {
      o.mode = VGEngineMode::Offscreen;
    } else if (name == "settings") {
      o.mode = VGEngineMode::Settings;
    } else if (name == "fps") {
      o.showFPS = true;
    } else if (name == "no-fps") {
      o.showFPS = false;
    } else if (name == "install") {
      // A private colormap: the views draw in true colour, so there is none to install.
    } else if (name == "geometry" || name == "window-id" || name == "frames" || name == "out" ||
               name == "size" || name == "seed" || name == "nodes" || name == "traffic-weight" ||
               name == "distance-weight" || name == "tick-rate" || name == "display" || name == "visual" ||
               name == "pid-file") {
      if (!value(v)) return fail("missing value for " + shown);
      if (name == "geometry") {
        if (!ParseGeometry(v, o.geometry)) return badValue(v, "WxH or WxH+X+Y");
      } else if (name == "window-id") {
        auto id = ParseWindowID(v);
        if (!id) return badValue(v, "a window id, 0x... or decimal");
        o.mode = VGEngineMode::Foreign;
        o.windowID = *id;
        o.useRoot = false;
      } else if (name == "frames") {
        auto n = ParseDecimal(v);
        if (!n || *n < 1 || *n > 1000000) return badValue(v, "1 to 1000000");
        o.frames = static_cast<int>(*n);
      } else if (name == "out") {
        if (v.empty()) return badValue(v, "a folder");
        o.outDir = v;
      } else if (name == "size") {
        std::string rest;
        if (!ParseSize(v, o.offscreenWidth, o.offscreenHeight, rest) || !rest.empty()) {
          return badValue(v, "WxH");
        }
      } else if (name == "display") {
        if (v.empty()) return badValue(v, "an X display name");
        o.displayName = v;
      } else if (name == "pid-file") {
        if (v.empty()) return badValue(v, "a file");
        o.pidFile = v;
      } else if (name == "visual") {
        // The visual of a view's window is the one its GL configuration asks for; the name given
        // is taken and left unused, as the usage says.
      } else if (name == "seed") {
        auto n = ParseDecimal(v);
        if (!n || *n < 0 || *n > 4294967295LL) return badValue(v, "0 to 4294967295");
        o.seed = static_cast<unsigned long>(*n);
      } else {
        for (const RangeOption& r : kRangeOptions) {
          if (name != r.name) continue;
          auto n = ParseDecimal(v);
          if (!n || *n < r.low || *n > r.high) {
            return badValue(v, std::to_string(r.low) + " to " + std::to_string(r.high));
          }
          o.settings[r.key] = *n;
        }
      }
    } else {
      bool matched = false;
      for (const FlagOption& f : kFlagOptions) {
        if (name == f.name) {
          o.settings[f.key] = f.value;
          matched = true;
        }
      }
      if (!matched) return fail("unknown option: " + shown);
    }
  }

  // XScreenSaver names its window in the environment; it wins over the root window and over the
  // plain window, but not over a window named on the command line or another explicit mode. The
  // last of -root and -window-id is the one the command line names.
  if (xscreensaverWindow && !xscreensaverWindow->empty() &&
      (o.mode == VGEngineMode::Window || (o.mode == VGEngineMode::Foreign && o.useRoot))) {
    auto id = ParseWindowID(*xscreensaverWindow);
    if (!id) {
      return fail("bad value for XSCREENSAVER_WINDOW: " + VGEscapeForTerminal(*xscreensaverWindow) +
                  " (a window id, 0x... or decimal)");
    }
    o.mode = VGEngineMode::Foreign;
    o.windowID = *id;
    o.useRoot = false;
  }
  return result;
}

// The order of the tests is the precedence. A foreign window or offscreen run beats -wayland, and
// -x11 beats -background.
bool VGUsesWayland(const VGEngineOptions& options, const char* waylandDisplay) {
  if (options.mode == VGEngineMode::Foreign || options.mode == VGEngineMode::Offscreen) return false;
  if (options.windowSystem == VGWindowSystem::X11) return false;
  // Comes before the display name, so "-wayland -display :1" still goes to Wayland.
  if (options.windowSystem == VGWindowSystem::Wayland || options.mode == VGEngineMode::Background) return true;
  // An X display named on the command line asks for X11.
  if (options.displayName) return false;
  // A variable that is set but empty counts as not set.
  return waylandDisplay != nullptr && *waylandDisplay != '\0';
}

std::string VGUsage(const std::string& programName) {
  std::string p = VGEscapeForTerminal(programName);
  return "usage: " + p + " [options]\n"
         "  a packet network screen saver\n"
         "\n"
         "where to draw (default: a 1024x768 window; Escape or q quits, s opens the settings;\n"
         "where neither DISPLAY nor WAYLAND_DISPLAY names a display, offscreen frames):\n"
         "  -window                 that window (the default)\n"
         "  -geometry WxH[+X+Y]     size and position of the window\n"
         "  -fullscreen             one borderless window per monitor\n"
         "  -saver                  as -fullscreen, the pointer hidden, until the user is\n"
         "                          back: the first key, button, touch or pointer motion of\n"
         "                          more than " + std::to_string(kPointerSlackPixels) + " pixels ends it with status 0 (for idle\n"
         "                          daemons such as swayidle)\n"
         "  -root                   draw into the root window (or the virtual root over it)\n"
         "  -window-id ID           draw into the window ID (0x... or decimal)\n"
         "  -offscreen              no X server: write PNG frames\n"
         "    -frames N             how many (default " + std::to_string(kDefaultOffscreenFrames) + ")\n"
         "    -out DIR              into this folder (default: a new temporary folder)\n"
         "    -size WxH             of this size (default 1024x768)\n"
         "  -settings               the settings sheet beside a preview window\n"
         "  -background             Wayland: on the desktop background of every output\n"
         "  -x11, -wayland          the display server to use (default: Wayland when\n"
         "                          WAYLAND_DISPLAY is set; -root and -window-id use X11)\n"
         "  -display NAME           the X display to use (default: DISPLAY)\n"
         "\n"
         "settings for this run only (never saved):\n"
         "  -nodes N                optimal number of nodes, 2 to 4096\n"
         "  -traffic-weight K       how a connection's traffic changes its cost (default 1):\n" +
         CurveLines(kTrafficCurves) +
         "  -distance-weight K      how a connection's length changes its cost (default 0):\n" +
         CurveLines(kDistanceCurves) +
         "  -turnover, -no-turnover node turnover on or off\n"
         "  -death, -no-death       the package of death on or off\n"
         "  -tick-rate N            at most N ticks a second, 0 to " + std::to_string(kMaxTickRate) + "; 0: as fast as\n"
         "                          the machine allows. Lower is slower and takes less\n"
         "                          processor time; offscreen frames stay ten ticks apart\n"
         "\n"
         "other:\n"
         "  -seed N                 seed the random numbers (a run then repeats)\n"
         "  -fps                    show frames, ticks and packages per second and the mean\n"
         "                          trip duration over the frame\n"
         "  -no-fps                 do not (the default; undoes an earlier -fps)\n"
         "  -pid-file PATH          keep the process id in PATH while the program runs, the\n"
         "                          file locked (pkill -L -F PATH signals only this run); its\n"
         "                          folder must be yours and writable by you alone\n"
         "  --help, --version\n"
         "\n"
         "taken as XScreenSaver's hacks take them, and ignored:\n"
         "  -install                the views draw in true colour and need no colormap\n"
         "  -visual NAME            a view's window has the visual its GL configuration needs\n"
         "\n"
         "XSCREENSAVER_WINDOW names a window to draw into; it wins over -root.\n"
         "SIGTERM, SIGINT and SIGHUP stop every view, then end the program by that signal;\n"
         "one ignored at start (nohup, a background job) stays ignored.\n";
}
