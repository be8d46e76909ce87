/*
 * Runs arbitrary bytes through the settings reader and the command line parser and returns the
 * first broken promise as a text. The settings check parses, writes out and parses again, then
 * compares a store over the same bytes with the parsed entries. The command line check splits the
 * bytes into arguments, compares parses of related command lines, and judges a refusal by its
 * wording or accepted options by their ranges. CommandLineFor and Later work as a pair: one writes
 * options out as arguments, the other predicts what these give after earlier ones, so both must
 * agree on how each field is handled.
 */
#include "support/FuzzChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <tuple>
#include <vector>

#include "app/CommandLine.h"
#include "module/NodeCountRange.h"
#include "module/TickRateRange.h"
#include "platform/KeyValueFile.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace {
// True only when every byte was written. write may take just a part, so the loop goes on from
// done, and a call interrupted by a signal is tried again. Empty input leaves an empty file and
// counts as written.
bool WriteFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

// A whole-text decimal number that strtoll reads without running out of range.
bool IsPlainDecimal(const std::string& text, long long* value) {
  // The largest long long has 19 digits, so 18 characters, sign included, cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A sign counts only in front and with something after it: "-5" passes, while "-" and "+-5" do
    // not.
    bool sign = i == 0 && (text[i] == '-' || text[i] == '+') && text.size() > 1;
    if (!sign && (text[i] < '0' || text[i] > '9')) return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}
}  // namespace

std::string CheckSettingsFileInput(std::string_view bytes, const std::string& scratchPath) {
  VGLogCapture log;
  std::string text(bytes);
  VGKeyValueMap entries = VGKeyValueFile::parse(text, "fuzz input");
  for (const auto& [key, value] : entries) {
    if (!VGKeyValueFile::isValidKey(key)) return "an entry with an invalid key was kept";
    if (!VGKeyValueFile::isValidValue(value)) return "an entry with an invalid value was kept";
  }
  // Unreadable lines are logged one by one up to the cap, then summed up in one line.
  if (log.lines().size() > static_cast<size_t>(VGKeyValueFile::kMaxLoggedLines) + 1) {
    return "more log lines than the cap allows";
  }
  std::string written = VGKeyValueFile::serialize(entries);
  // Drops the lines about the raw input, so that any line found below comes from reading back the
  // written text.
  log.clear();
  VGKeyValueMap reread = VGKeyValueFile::parse(written, "fuzz output");
  if (reread != entries) return "entries written out and read back differ";
  if (!log.lines().empty()) return "reading back what was written logged a line";
  if (VGKeyValueFile::serialize(reread) != written) return "writing the same entries twice differs";

  if (!WriteFile(scratchPath, bytes)) return "";  // nothing to learn without the file
  ScreenSaverDefaults store(scratchPath);
  // The fallbacks mix numbers and booleans, and include a zero, so both accessors are tried on
  // both kinds and boolForKey has to give false as well as true.
  const VGSettingMap fallbacks = {{"numNodes", 100LL}, {"trafficWeight", 1LL}, {"distanceWeight", 0LL},
                                  {"createDestroyNodes", true}, {"packageOfDeath", true}};
  store.registerDefaults(fallbacks);
  // For a text above kMaxFileSize the check expects the store to hold nothing: every key must then
  // give its fallback, even one that parse found above.
  bool fileRead = text.size() <= VGKeyValueFile::kMaxFileSize;
  for (const auto& [key, fallback] : fallbacks) {
    auto saved = entries.find(key);
    bool isSaved = fileRead && saved != entries.end();
    if (store.hasSavedValueForKey(key) != isSaved) return "the store and the reader disagree on " + key;
    // A boolean fallback counts as 0 or 1, the number integerForKey has to give for it.
    long long fallbackNumber = std::holds_alternative<bool>(fallback) ? std::get<bool>(fallback) : std::get<long long>(fallback);
    long long number = store.integerForKey(key);
    bool flag = store.boolForKey(key);
    long long plain = 0;
    if (!isSaved) {
      if (number != fallbackNumber || flag != (fallbackNumber != 0)) return "an unsaved " + key + " is not its fallback";
    } else if (IsPlainDecimal(saved->second, &plain)) {
      if (number != plain || flag != (plain != 0)) return "a saved number of " + key + " was not read as it stands";
    }
  }
  return "";
}

namespace {
using Args = std::vector<std::string>;

// Compares field by field through tuples of references, so nothing is copied. A field that is not
// listed here can differ without any check noticing.
bool SameOptions(const VGEngineOptions& a, const VGEngineOptions& b) {
  auto fields = [](const VGEngineOptions& o) {
    return std::tie(o.mode, o.geometry.width, o.geometry.height, o.geometry.x, o.geometry.y, o.frames, o.outDir,
                    o.offscreenWidth, o.offscreenHeight, o.settings, o.seed, o.showFPS, o.displayName,
                    o.pidFile, o.help, o.version, o.windowSystem);
  };
  // Which foreign window matters only when the mode draws into one.
  bool sameWindow = a.mode != VGEngineMode::Foreign || (a.useRoot == b.useRoot && a.windowID == b.windowID);
  return fields(a) == fields(b) && sameWindow;
}

// Two refusals are equal when their errors are; their options are not looked at.
bool SameResult(const VGParseResult& a, const VGParseResult& b) {
  return a.error == b.error && (!a.ok() || SameOptions(a.options, b.options));
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An empty text and a lone "-" count as plain arguments, not as options.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Whether the text is well-formed UTF-8 (read by the C library's own decoder; the bound of
// U+10FFFF is checked here, since it reads past it) holding no control character (C0, DEL, C1)
// but the allowed ones.
bool IsSafeOnATerminal(const std::string& text, const std::string& allowedControls = "") {
  // Created once and kept for the life of the process. Without the locale every text is reported
  // as unfit, so the checks fail loudly instead of passing unchecked.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return false;
  // uselocale changes the calling thread only. The previous locale has to be put back before
  // returning, or the code checked next would run under this one.
  const locale_t before = uselocale(utf8);
  std::mbstate_t state{};
  bool safe = true;
  for (size_t at = 0; safe && at < text.size();) {
    wchar_t character = 0;
    size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    // mbrtowc gives 0 for a NUL, which would leave the loop standing still. The NUL is then judged
    // as a control character like the others.
    if (length == 0) length = 1;  // a NUL byte
    const auto code = static_cast<uint32_t>(character);
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    // For a malformed or cut-off sequence mbrtowc gives a huge size_t, which fails the test for at
    // most 4 bytes. The loop then ends before the useless new position is read. The test for code
    // < 0x80 keeps a C1 control such as U+0085 from matching a single byte of allowedControls
    // after the cast.
    safe = length <= 4 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
           (!control || (code < 0x80 && allowedControls.find(static_cast<char>(code)) != std::string::npos));
    at += length;
  }
  uselocale(before);
  return safe;
}

// What the engine prints for a name is safe on a terminal, is the name itself when that is safe,
// and is not changed by escaping it again.
std::string CheckEscaping(const std::string& text) {
  // The messages below show the escaped form, not the raw input.
  const std::string shown = VGEscapeForTerminal(text);
  if (!IsSafeOnATerminal(shown)) return "an escaped text is not safe on a terminal: " + shown;
  if (IsSafeOnATerminal(text) && shown != text) return "a text safe on a terminal was changed: " + shown;
  if (VGEscapeForTerminal(shown) != shown) return "escaping an escaped text again changed it: " + shown;
  return "";
}

// The one line of a refusal names what is at fault, as the command line gave it.
std::string CheckRefusal(const Args& args, const std::string& error) {
  // No control character is allowed here, so a line break inside the error fails too; that is how
  // a refusal is held to one line.
  if (!IsSafeOnATerminal(error)) return "a refusal is not safe on a terminal: " + VGEscapeForTerminal(error);
  // Compares the whole error, so anything after the argument's name fails. The option flag ties
  // the wording to the kind of argument: "unknown option: abc" is rejected even if abc was given,
  // since abc has no leading dash.
  auto named = [&](const std::string& prefix, bool option) {
    for (const std::string& arg : args) {
      if (IsOption(arg) == option && error == prefix + VGEscapeForTerminal(arg)) return true;
    }
    return false;
  };
  if (StartsWith(error, "unknown option: ")) {
    return named("unknown option: ", true) ? "" : "an unknown option that is no option given: " + error;
  }
  if (StartsWith(error, "unexpected argument: ")) {
    return named("unexpected argument: ", false) ? "" : "an unexpected argument that is not one given: " + error;
  }
  if (StartsWith(error, "missing value for ")) {
    // Only the last argument can lack a value, since any other has one following it.
    return !args.empty() && error == "missing value for " + VGEscapeForTerminal(args.back())
               ? ""
               : "a missing value that is not after the last argument: " + error;
  }
  if (StartsWith(error, "bad value for ") && EndsWith(error, ")")) {
    // Looks for an option and the argument right after it that together rebuild the start of the
    // error. For -frames followed by x the head is "bad value for -frames: x (". The size test
    // asks for at least one character of reason between the brackets, so an empty "()" fails.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      std::string head = "bad value for " + VGEscapeForTerminal(args[i]) + ": " + VGEscapeForTerminal(args[i + 1]) + " (";
      if (IsOption(args[i]) && error.size() > head.size() + 1 && StartsWith(error, head)) return "";
    }
    return "a bad value that is not one given after its option: " + error;
  }
  // A refusal with a new wording ends up here until it gets a branch of its own above.
  return "a refusal of no known kind: " + error;
}

struct SettingRange {
  const char* key;
  long long low;
  long long high;
};
// The inclusive bounds CheckRanges holds accepted settings to. A key absent from the table is
// reported as unknown, and CommandLineFor needs a case for each key too, or the round trip loses
// the setting.
constexpr SettingRange kSettingRanges[] = {{"numNodes", kMinOptimalNodeCount, kMaxOptimalNodeCount},
                                           {"trafficWeight", 0, 5},
                                           {"distanceWeight", 0, 4},
                                           {"createDestroyNodes", 0, 1},
                                           {"packageOfDeath", 0, 1},
                                           {"tickRate", 0, kMaxTickRate}};
constexpr int kLargestSide = 16384;

std::string CheckRanges(const VGEngineOptions& o) {
  const VGGeometry& g = o.geometry;
  if (g.width < 1 || g.width > kLargestSide || g.height < 1 || g.height > kLargestSide) return "a window size out of range";
  // Has to come before the next line, which reads y whenever x is set.
  if (g.x.has_value() != g.y.has_value()) return "a window position with one offset";
  if (g.x && (*g.x < 0 || *g.x > kLargestSide || *g.y < 0 || *g.y > kLargestSide)) return "a window position out of range";
  if (o.offscreenWidth < 1 || o.offscreenWidth > kLargestSide || o.offscreenHeight < 1 || o.offscreenHeight > kLargestSide) {
    return "a frame size out of range";
  }
  if (o.frames < 0 || o.frames > 1000000) return "a frame count out of range";
  if (o.windowID > 0xFFFFFFFFul) return "a window id above 32 bits";
  // In this mode useRoot and a window id of 0 must go together: the root carries no id, and any
  // other window carries a nonzero one.
  if (o.mode == VGEngineMode::Foreign && o.useRoot != (o.windowID == 0)) return "a foreign window that is neither the root nor an id";
  if (o.seed && *o.seed > 4294967295ul) return "a seed above 32 bits";
  if (o.displayName && o.displayName->empty()) return "an empty display name";
  for (const auto& [key, value] : o.settings) {
    bool known = false;
    for (const SettingRange& r : kSettingRanges) {
      if (key != r.key) continue;
      known = true;
      if (value < r.low || value > r.high) return "the setting " + key + " out of range";
    }
    if (!known) return "an unknown setting " + key;
  }
  return "";
}

// The options as a command line that sets each of them explicitly, where an option can.
Args CommandLineFor(const VGEngineOptions& o) {
  // Values that no option here can state are left out: window mode, 0 frames, an empty path, an
  // automatic window system. Parsing an otherwise empty command line has to give the same values
  // for the round trip to hold, and Later treats them as not set.
  Args args;
  switch (o.mode) {
    case VGEngineMode::Window: break;
    case VGEngineMode::Fullscreen: args.push_back("-fullscreen"); break;
    case VGEngineMode::Saver: args.push_back("-saver"); break;
    case VGEngineMode::Offscreen: args.push_back("-offscreen"); break;
    case VGEngineMode::Settings: args.push_back("-settings"); break;
    case VGEngineMode::Background: args.push_back("-background"); break;
    case VGEngineMode::Foreign:
      if (o.useRoot) {
        args.push_back("-root");
      } else {
        args.insert(args.end(), {"-window-id", std::to_string(o.windowID)});
      }
      break;
  }
  // A size of 640 by 480 at 10, 20 becomes "640x480+10+20"; without a position it stays "640x480".
  std::string geometry = std::to_string(o.geometry.width) + "x" + std::to_string(o.geometry.height);
  if (o.geometry.x) {
    // Appended piece by piece: GCC 12 at -O3 takes "+" + string for an overlapping copy and
    // fails the Release build with -Werror=restrict.
    geometry += '+';
    geometry += std::to_string(*o.geometry.x);
    geometry += '+';
    geometry += std::to_string(*o.geometry.y);
  }
  args.insert(args.end(), {"-geometry", geometry});
  args.insert(args.end(), {"-size", std::to_string(o.offscreenWidth) + "x" + std::to_string(o.offscreenHeight)});
  if (o.frames != 0) args.insert(args.end(), {"-frames", std::to_string(o.frames)});
  if (!o.outDir.empty()) args.insert(args.end(), {"-out", o.outDir});
  // Writes only the settings the map holds. A boolean turns into one of two opposite flags, so
  // false is stated as explicitly as true.
  for (const auto& [key, value] : o.settings) {
    if (key == "numNodes") args.insert(args.end(), {"-nodes", std::to_string(value)});
    if (key == "trafficWeight") args.insert(args.end(), {"-traffic-weight", std::to_string(value)});
    if (key == "distanceWeight") args.insert(args.end(), {"-distance-weight", std::to_string(value)});
    if (key == "createDestroyNodes") args.push_back(value ? "-turnover" : "-no-turnover");
    if (key == "packageOfDeath") args.push_back(value ? "-death" : "-no-death");
    if (key == "tickRate") args.insert(args.end(), {"-tick-rate", std::to_string(value)});
  }
  if (o.seed) args.insert(args.end(), {"-seed", std::to_string(*o.seed)});
  // Written in either case, so a later part always decides it, just as it does for the geometry
  // and the offscreen size.
  args.push_back(o.showFPS ? "-fps" : "-no-fps");
  if (o.displayName) args.insert(args.end(), {"-display", *o.displayName});
  if (!o.pidFile.empty()) args.insert(args.end(), {"-pid-file", o.pidFile});
  if (o.windowSystem == VGWindowSystem::X11) args.push_back("-x11");
  if (o.windowSystem == VGWindowSystem::Wayland) args.push_back("-wayland");
  if (o.help) args.push_back("--help");
  if (o.version) args.push_back("--version");
  return args;
}

// What earlier options and then later ones, each set explicitly, should give.
VGEngineOptions Later(const VGEngineOptions& earlier, const VGEngineOptions& later) {
  // Starts from the later options, which settles the fields CommandLineFor always writes. Each
  // line below brings back an earlier value where the later part had nothing to write.
  VGEngineOptions o = later;
  // The mode moves together with its window, since the root flag and the id mean something only
  // beside the foreign mode they came with.
  if (later.mode == VGEngineMode::Window) {
    o.mode = earlier.mode;
    o.useRoot = earlier.useRoot;
    o.windowID = earlier.windowID;
  }
  if (later.frames == 0) o.frames = earlier.frames;
  if (later.outDir.empty()) o.outDir = earlier.outDir;
  // Settings merge key by key: numNodes from the earlier part and tickRate from the later one both
  // remain, and a key in both takes the later value.
  o.settings = earlier.settings;
  for (const auto& [key, value] : later.settings) o.settings[key] = value;
  if (!later.seed) o.seed = earlier.seed;
  if (!later.displayName) o.displayName = earlier.displayName;
  if (later.pidFile.empty()) o.pidFile = earlier.pidFile;
  if (later.windowSystem == VGWindowSystem::Automatic) o.windowSystem = earlier.windowSystem;
  // CommandLineFor has no option that takes these back, so once set they stay set.
  o.help = earlier.help || later.help;
  o.version = earlier.version || later.version;
  return o;
}

Args Joined(Args first, const Args& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Compares the parse with the variable set against plain, the same arguments parsed without it.
// The caller passes only a nonempty window, as an empty one has to count as unset.
std::string CheckEnvironment(const Args& args, const VGParseResult& plain, const std::string& window) {
  VGParseResult withWindow = VGParseCommandLine(args, window);
  // A faulty command line must give its own error even when the variable is faulty as well.
  if (!plain.ok()) {
    return withWindow.error == plain.error ? "" : "XSCREENSAVER_WINDOW changed the refusal of a command line";
  }
  const VGEngineOptions& o = plain.options;
  bool applies = o.mode == VGEngineMode::Window || (o.mode == VGEngineMode::Foreign && o.useRoot);
  if (!applies) {
    return SameResult(withWindow, plain) ? "" : "XSCREENSAVER_WINDOW counted beside another explicit mode or window";
  }
  // Lets the parser's own -window-id judge the value, so the rules for a valid id are not repeated
  // here and the two ways of naming a window cannot drift apart unnoticed.
  VGParseResult named = VGParseCommandLine({"-window-id", window}, std::nullopt);
  if (!named.ok()) {
    return StartsWith(withWindow.error, "bad value for XSCREENSAVER_WINDOW: " + VGEscapeForTerminal(window) + " (") &&
                   EndsWith(withWindow.error, ")")
               ? ""
               : "a bad XSCREENSAVER_WINDOW was not refused by its name and value";
  }
  // Apart from the mode and the window, every option must stay as the command line gave it.
  VGEngineOptions expected = o;
  expected.mode = VGEngineMode::Foreign;
  expected.useRoot = false;
  expected.windowID = named.options.windowID;
  return withWindow.ok() && SameOptions(withWindow.options, expected)
             ? ""
             : "XSCREENSAVER_WINDOW did not name the window as -window-id would";
}
}  // namespace

std::string CheckCommandLineInput(std::string_view bytes) {
  Args args;
  std::optional<std::string> window;
  // The bytes "-seed", NUL, "7", NUL give two arguments, and two NULs alone give two empty ones.
  // Bytes left after the last permitted argument are ignored.
  for (size_t start = 0; start < bytes.size() && args.size() < kMaxFuzzArguments;) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string field(bytes.substr(start, end - start));
    // Only the first field can be the variable; the same text further on is an ordinary argument.
    // It does not count towards the limit on arguments.
    if (start == 0 && StartsWith(field, "XSCREENSAVER_WINDOW=")) {
      window = field.substr(std::string("XSCREENSAVER_WINDOW=").size());
    } else {
      args.push_back(std::move(field));
    }
    start = end + 1;
  }

  VGParseResult plain = VGParseCommandLine(args, std::nullopt);
  // Catches state that one parse would leave behind for the next.
  if (!SameResult(VGParseCommandLine(args, std::nullopt), plain)) return "the same command line parsed twice differs";
  if (!SameResult(VGParseCommandLine(args, std::string()), plain)) return "an empty XSCREENSAVER_WINDOW counted";
  if (window && !window->empty()) {
    if (std::string broken = CheckEnvironment(args, plain, *window); !broken.empty()) return broken;
  }
  for (const std::string& arg : args) {
    if (std::string broken = CheckEscaping(arg); !broken.empty()) return broken;
  }
  if (!args.empty()) {
    // The first argument stands in for the program name, so arbitrary bytes reach the usage text.
    // Line breaks are allowed, as the usage may have several lines.
    std::string usage = VGUsage(args[0]);
    if (!IsSafeOnATerminal(usage, "\n")) return "the usage is not safe on a terminal";
    if (usage.back() != '\n') return "the usage does not end its last line";
  }

  if (!plain.ok()) {
    if (std::string broken = CheckRefusal(args, plain.error); !broken.empty()) return broken;
    // Parsing stops at the first fault: what follows it changes nothing, except a missing value.
    if (!StartsWith(plain.error, "missing value for ") &&
        VGParseCommandLine(Joined(args, {"-fps"}), std::nullopt).error != plain.error) {
      return "an argument after a refusal changed it";
    }
    return "";
  }
  const VGEngineOptions& o = plain.options;
  // Ranges come first, so a value out of range is reported as such and not as a failed round trip.
  if (std::string broken = CheckRanges(o); !broken.empty()) return broken;
  VGParseResult again = VGParseCommandLine(CommandLineFor(o), std::nullopt);
  if (!again.ok() || !SameOptions(again.options, o)) return "the options written out as a command line parse otherwise";

  // Split where both parts stand alone: the second part's options, each set explicitly, replace
  // those of the first.
  for (size_t k = 1; k < args.size(); ++k) {
    Args firstArgs(args.begin(), args.begin() + k);
    // A split between an option and its value leaves a part that is refused, and is skipped. With
    // -seed 7 -fps the split before 7 drops out, while the one before -fps must give seed 7 with
    // the frame rate shown.
    VGParseResult first = VGParseCommandLine(firstArgs, std::nullopt);
    if (!first.ok()) continue;
    VGParseResult second = VGParseCommandLine(Args(args.begin() + k, args.end()), std::nullopt);
    if (!second.ok()) continue;
    // The second part is written out by CommandLineFor rather than passed on as given. Its unnamed
    // defaults, such as the geometry, then become explicit, and Later can predict the result
    // without knowing which options were named.
    VGParseResult both = VGParseCommandLine(Joined(firstArgs, CommandLineFor(second.options)), std::nullopt);
    if (!both.ok() || !SameOptions(both.options, Later(first.options, second.options))) {
      return "later options did not replace earlier ones whole (split before argument " + std::to_string(k) + ")";
    }
  }
  return "";
}
