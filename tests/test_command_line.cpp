/*
 * Checks the command line parser, the choice between Wayland and X11, the usage text and the
 * escaping of text for a terminal. Each test hands argument lists to Parse and compares the
 * resulting options or the exact error; most of the larger ones walk a table of cases. Two rules
 * run through them: of options that contradict each other the later wins, and the screen saver's
 * window, given in XSCREENSAVER_WINDOW, replaces the default window and the root but not a mode or
 * window named outright.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// The arguments come without the program's name, so the first one is already read as an option.
// env stands for the value of XSCREENSAVER_WINDOW, with nullopt for unset; passing it in spares
// the tests from changing the process environment.
VGParseResult Parse(std::vector<std::string> args, std::optional<std::string> env = std::nullopt) {
  return VGParseCommandLine(args, env);
}

TEST(CommandLine, NoOptionsIsTheDefaultWindow) {
  VGParseResult r = Parse({});
  // Stops the test here, with the parser's message, before the options of a refused command line
  // are looked at.
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.mode, VGEngineMode::Window);
  EXPECT_EQ(r.options.geometry.width, 1024);
  EXPECT_EQ(r.options.geometry.height, 768);
  // A position that was not given is absent rather than 0, since +0+0 is a position someone can
  // ask for.
  EXPECT_FALSE(r.options.geometry.x.has_value());
  EXPECT_FALSE(r.options.seed.has_value());
  EXPECT_TRUE(r.options.settings.empty());
  EXPECT_FALSE(r.options.showFPS);
}

TEST(CommandLine, ModesAndTheirValues) {
  // Options are taken with one dash or with two; the cases below mix both spellings.
  VGParseResult r = Parse({"-geometry", "640x480+10+20"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.geometry.width, 640);
  EXPECT_EQ(r.options.geometry.height, 480);
  EXPECT_EQ(r.options.geometry.x, 10);
  EXPECT_EQ(r.options.geometry.y, 20);

  EXPECT_EQ(Parse({"-fullscreen"}).options.mode, VGEngineMode::Fullscreen);
  EXPECT_EQ(Parse({"-saver"}).options.mode, VGEngineMode::Saver);
  EXPECT_EQ(Parse({"-saver", "-root"}).options.mode, VGEngineMode::Foreign);  // the last mode named
  EXPECT_EQ(Parse({"-root", "--saver"}).options.mode, VGEngineMode::Saver);
  // An explicit mode, which the screen saver's window does not take over.
  EXPECT_EQ(Parse({"-saver"}, "0x400001").options.mode, VGEngineMode::Saver);
  EXPECT_EQ(Parse({}).options.pidFile, "");
  // A repeated value option keeps its last value, as the modes do.
  EXPECT_EQ(Parse({"-pid-file", "/run/user/1000/a.pid", "--pid-file", "b.pid"}).options.pidFile, "b.pid");
  EXPECT_EQ(Parse({"--settings"}).options.mode, VGEngineMode::Settings);

  r = Parse({"-root"});
  EXPECT_EQ(r.options.mode, VGEngineMode::Foreign);
  // Foreign covers both drawing on the root and drawing in a given window; useRoot tells them
  // apart, and windowID counts when it is false.
  EXPECT_TRUE(r.options.useRoot);

  r = Parse({"-window-id", "0x2a00007"});
  EXPECT_EQ(r.options.mode, VGEngineMode::Foreign);
  // Window ids are read as hexadecimal after 0x and as decimal otherwise: 0x2a00007 is 44040199,
  // and the 4194311 below is 0x400007.
  EXPECT_EQ(r.options.windowID, 0x2a00007ul);
  EXPECT_FALSE(r.options.useRoot);
  EXPECT_EQ(Parse({"--window-id", "4194311"}).options.windowID, 4194311ul);

  r = Parse({"-offscreen", "-frames", "12", "-out", "/tmp/x", "-size", "320x200"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.mode, VGEngineMode::Offscreen);
  EXPECT_EQ(r.options.frames, 12);
  EXPECT_EQ(r.options.outDir, "/tmp/x");
  // -size fills fields of its own and leaves the window's geometry alone.
  EXPECT_EQ(r.options.offscreenWidth, 320);
  EXPECT_EQ(r.options.offscreenHeight, 200);

  r = Parse({"-seed", "4294967295", "-fps", "--help", "-version"});
  ASSERT_TRUE(r.ok()) << r.error;
  // 4294967295 is the greatest seed taken; one more is refused in the table of refusals. -help and
  // -version are recorded as flags, and the options around them are still parsed.
  EXPECT_EQ(r.options.seed, 4294967295ul);
  EXPECT_TRUE(r.options.showFPS);
  EXPECT_TRUE(r.options.help);
  EXPECT_TRUE(r.options.version);
}

// The options XScreenSaver's hacks take: each means here what it means there, or is taken and
// left unused where it means nothing here.
TEST(CommandLine, TheHackConventionsAndTheTickRate) {
  // A row's arguments and what they must give. A tickRate of nullopt means the settings must not
  // hold the key at all, which differs from a rate of 0.
  struct Case {
    std::vector<std::string> args;
    VGEngineMode mode;
    bool showFPS;
    std::optional<std::string> display;
    std::optional<long long> tickRate;  // a setting for this run, by its key
  };
  // Where a row repeats or contradicts itself, the last option decides. -install and -visual are
  // accepted without a trace in the options compared here, and -visual takes the next argument
  // whatever it looks like.
  const Case cases[] = {
      {{"-window"}, VGEngineMode::Window, false, std::nullopt, std::nullopt},
      {{"-fullscreen", "-window"}, VGEngineMode::Window, false, std::nullopt, std::nullopt},
      {{"-root", "--window"}, VGEngineMode::Window, false, std::nullopt, std::nullopt},
      {{"-window", "-root"}, VGEngineMode::Foreign, false, std::nullopt, std::nullopt},
      {{"-fps", "-no-fps"}, VGEngineMode::Window, false, std::nullopt, std::nullopt},
      {{"-no-fps", "-fps"}, VGEngineMode::Window, true, std::nullopt, std::nullopt},
      {{"-display", ":7", "-install", "-visual", "TrueColor"}, VGEngineMode::Window, false, ":7", std::nullopt},
      {{"-display", "host:0.1", "-display", ":3"}, VGEngineMode::Window, false, ":3", std::nullopt},
      {{"-visual", "-fps"}, VGEngineMode::Window, false, std::nullopt, std::nullopt},  // -fps is the visual's name
      {{"-tick-rate", "120"}, VGEngineMode::Window, false, std::nullopt, 120},
      {{"-tick-rate", "120", "--tick-rate", "0"}, VGEngineMode::Window, false, std::nullopt, 0},
      {{"-tick-rate", "100000"}, VGEngineMode::Window, false, std::nullopt, 100000},
  };
  for (const Case& c : cases) {
    // Names a failing row by its first and last arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    VGParseResult r = Parse(c.args);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.mode, c.mode);
    EXPECT_EQ(r.options.showFPS, c.showFPS);
    EXPECT_EQ(r.options.displayName, c.display);
    // Looked up with find, so that a missing key becomes nullopt for the comparison instead of an
    // exception from at().
    const auto rate = r.options.settings.find("tickRate");
    EXPECT_EQ(rate == r.options.settings.end() ? std::nullopt : std::optional<long long>(rate->second), c.tickRate);
  }
  // -window is the default window, which the screen saver's window wins over.
  VGParseResult r = Parse({"-window"}, "0x400001");
  // Unlike -saver, -window gives way to the variable's window, just as an empty command line does.
  EXPECT_EQ(r.options.mode, VGEngineMode::Foreign);
  EXPECT_EQ(r.options.windowID, 0x400001ul);
  // Going back to -window also clears the id named earlier, so 77 doesn't linger in the options.
  EXPECT_EQ(Parse({"-window-id", "77", "-window"}).options.windowID, 0ul);
}

TEST(CommandLine, ALaterGeometryReplacesAnEarlierOneWhole) {
  // The second geometry has no position. Merged field by field it would keep +10+20 from the
  // first; replaced whole, it leaves x and y unset.
  VGParseResult r = Parse({"-geometry", "640x480+10+20", "-geometry", "800x600"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.geometry.width, 800);
  EXPECT_EQ(r.options.geometry.height, 600);
  EXPECT_FALSE(r.options.geometry.x.has_value());
  EXPECT_FALSE(r.options.geometry.y.has_value());
}

TEST(CommandLine, SettingsForThisRunGoByTheirKeys) {
  // Options with a number store it under the setting's key, and flags store 0 or 1: -no-turnover
  // puts 0 under createDestroyNodes, -death puts 1 under packageOfDeath. The 2 given to -nodes is
  // the least it takes.
  VGParseResult r = Parse({"-nodes", "2", "-traffic-weight", "5", "-distance-weight", "0", "-no-turnover", "-death"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.settings.at("numNodes"), 2);
  EXPECT_EQ(r.options.settings.at("trafficWeight"), 5);
  EXPECT_EQ(r.options.settings.at("distanceWeight"), 0);
  EXPECT_EQ(r.options.settings.at("createDestroyNodes"), 0);
  EXPECT_EQ(r.options.settings.at("packageOfDeath"), 1);
  // The later of two flags wins.
  r = Parse({"-turnover", "--no-turnover", "-no-death", "-death"});
  EXPECT_EQ(r.options.settings.at("createDestroyNodes"), 0);
  EXPECT_EQ(r.options.settings.at("packageOfDeath"), 1);
  // The greatest node count taken; 4097 is among the refusals.
  EXPECT_EQ(Parse({"-nodes", "4096"}).options.settings.at("numNodes"), 4096);
}

TEST(CommandLine, WaylandWhenNamedOrAskedForAndNeverForSomeoneElsesWindow) {
  // The two environment values take different ways: xscreensaverWindow goes into the parser,
  // waylandDisplay into VGUsesWayland, with nullptr for an unset WAYLAND_DISPLAY.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> xscreensaverWindow;
    const char* waylandDisplay;
    bool wayland;
  };
  // With nothing asked for, a WAYLAND_DISPLAY that is set and not empty decides. -wayland and
  // -background need no such variable, while -x11 or a named X display turns Wayland off, unless
  // -wayland follows. A root or foreign window stays with X11 even against -wayland, since it is
  // an X window.
  const Case cases[] = {
      {{}, std::nullopt, "wayland-0", true},
      {{}, std::nullopt, nullptr, false},
      {{}, std::nullopt, "", false},
      {{"-fullscreen"}, std::nullopt, "wayland-0", true},
      {{"-saver"}, std::nullopt, "wayland-0", true},
      {{"-saver"}, std::nullopt, nullptr, false},
      {{"-settings"}, std::nullopt, "wayland-0", true},
      {{"-x11"}, std::nullopt, "wayland-0", false},
      {{"-wayland"}, std::nullopt, nullptr, true},
      {{"-wayland", "-x11"}, std::nullopt, "wayland-0", false},  // the later one
      {{"-x11", "--wayland"}, std::nullopt, nullptr, true},
      {{"-background"}, std::nullopt, nullptr, true},
      {{"-offscreen"}, std::nullopt, "wayland-0", false},
      {{"-root"}, std::nullopt, "wayland-0", false},
      {{"-root", "-wayland"}, std::nullopt, "wayland-0", false},
      {{"-window-id", "0x400001", "-wayland"}, std::nullopt, "wayland-0", false},
      {{}, "0x400001", "wayland-0", false},
      {{"-wayland"}, "0x400001", "wayland-0", false},
      {{"-display", ":3"}, std::nullopt, "wayland-0", false},  // an X display named
      {{"-display", ":3", "-wayland"}, std::nullopt, "wayland-0", true},
  };
  for (const Case& c : cases) {
    VGParseResult r = Parse(c.args, c.xscreensaverWindow);
    ASSERT_TRUE(r.ok()) << r.error;
    // The row's arguments in one string, for the message of a failed comparison.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(VGUsesWayland(r.options, c.waylandDisplay), c.wayland)
        << shown << (c.waylandDisplay ? c.waylandDisplay : "(no WAYLAND_DISPLAY)");
  }
  EXPECT_EQ(Parse({"-background"}).options.mode, VGEngineMode::Background);
}

TEST(CommandLine, TheScreenSaversWindowWinsOverTheRootButNotOverANamedWindow) {
  // The variable turns -root into a given window: useRoot is cleared and windowID holds 0x400001,
  // while the mode stays Foreign.
  VGParseResult r = Parse({"-root"}, "0x400001");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.mode, VGEngineMode::Foreign);
  EXPECT_FALSE(r.options.useRoot);
  EXPECT_EQ(r.options.windowID, 0x400001ul);
  // The variable's value may be decimal too, and needs no option beside it.
  EXPECT_EQ(Parse({}, "12345").options.windowID, 12345ul);
  EXPECT_EQ(Parse({"-window-id", "77"}, "0x400001").options.windowID, 77ul);
  // The last of -root and -window-id is what the command line names.
  EXPECT_EQ(Parse({"-root", "-window-id", "77"}, "0x400001").options.windowID, 77ul);
  // -root drops the 77 named before it, and then the variable's window takes the root's place. In
  // the reverse order above, 77 is the window named last and stays.
  r = Parse({"-window-id", "77", "-root"}, "0x400001");
  EXPECT_FALSE(r.options.useRoot);
  EXPECT_EQ(r.options.windowID, 0x400001ul);
  // The same arguments without the variable: the root remains, and the id is back at 0.
  r = Parse({"-window-id", "77", "-root"});
  EXPECT_TRUE(r.options.useRoot);
  EXPECT_EQ(r.options.windowID, 0ul);
  // Offscreen drawing has no window to hand over, so the variable leaves the mode alone.
  EXPECT_EQ(Parse({"-offscreen"}, "0x400001").options.mode, VGEngineMode::Offscreen);
  EXPECT_EQ(Parse({"-root"}, "").options.useRoot, true);  // empty: not set
  // A malformed value is an error that names the variable, not a silent return to the root.
  EXPECT_EQ(Parse({"-root"}, "0xZZ").error, "bad value for XSCREENSAVER_WINDOW: 0xZZ (a window id, 0x... or decimal)");
}

TEST(CommandLine, RefusalsNameTheOptionOrValueInOneLine) {
  // The arguments and the exact message: the option as it was typed, the value, and in brackets
  // what would have been taken.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The numbers sit just outside their ranges, such as 1 and 4097 for 2 to 4096. A value with a
  // leading dash is still the option's value, so -1 is reported as out of range and not as an
  // unknown option. For -size, 0x10 has the WxH form but a width of 0. Control characters and
  // broken bytes in the arguments are shown escaped in the message.
  const Case cases[] = {
      {{"-bogus"}, "unknown option: -bogus"},
      {{"--"}, "unknown option: --"},
      {{"plain"}, "unexpected argument: plain"},
      {{"-nodes"}, "missing value for -nodes"},
      {{"-nodes", "1"}, "bad value for -nodes: 1 (2 to 4096)"},
      {{"-nodes", "4097"}, "bad value for -nodes: 4097 (2 to 4096)"},
      {{"-nodes", "12x"}, "bad value for -nodes: 12x (2 to 4096)"},
      {{"-nodes", ""}, "bad value for -nodes:  (2 to 4096)"},
      {{"-traffic-weight", "6"}, "bad value for -traffic-weight: 6 (0 to 5)"},
      {{"-distance-weight", "-1"}, "bad value for -distance-weight: -1 (0 to 4)"},
      {{"-distance-weight", "5"}, "bad value for -distance-weight: 5 (0 to 4)"},
      {{"-seed", "-3"}, "bad value for -seed: -3 (0 to 4294967295)"},
      {{"-seed", "4294967296"}, "bad value for -seed: 4294967296 (0 to 4294967295)"},
      {{"-frames", "0"}, "bad value for -frames: 0 (1 to 1000000)"},
      {{"-size", "0x10"}, "bad value for -size: 0x10 (WxH)"},
      {{"-size", "10x10+1+1"}, "bad value for -size: 10x10+1+1 (WxH)"},
      {{"-geometry", "640"}, "bad value for -geometry: 640 (WxH or WxH+X+Y)"},
      {{"-geometry", "640x480+1"}, "bad value for -geometry: 640x480+1 (WxH or WxH+X+Y)"},
      {{"-window-id", "0"}, "bad value for -window-id: 0 (a window id, 0x... or decimal)"},
      {{"-window-id", "0x"}, "bad value for -window-id: 0x (a window id, 0x... or decimal)"},
      {{"-window-id", "0x1g"}, "bad value for -window-id: 0x1g (a window id, 0x... or decimal)"},
      {{"-nodes\x1b[2J"}, "unknown option: -nodes\\x1B[2J"},
      {{"-nodes", "3\n"}, "bad value for -nodes: 3\\x0A (2 to 4096)"},
      {{"-\xff"}, "unknown option: -\\xFF"},
      {{"-tick-rate"}, "missing value for -tick-rate"},
      {{"-tick-rate", "-1"}, "bad value for -tick-rate: -1 (0 to 100000)"},
      {{"-tick-rate", "100001"}, "bad value for -tick-rate: 100001 (0 to 100000)"},
      {{"-tick-rate", "2.5"}, "bad value for -tick-rate: 2.5 (0 to 100000)"},
      {{"-display"}, "missing value for -display"},
      {{"-display", ""}, "bad value for -display:  (an X display name)"},
      {{"-visual"}, "missing value for -visual"},
      {{"-pid-file"}, "missing value for -pid-file"},
      {{"-pid-file", ""}, "bad value for -pid-file:  (a file)"},
  };
  for (const Case& c : cases) {
    VGParseResult r = Parse(c.args);
    EXPECT_FALSE(r.ok()) << c.args[0];
    EXPECT_EQ(r.error, c.error);
    // Holds the table to one line as well: a row that expected a raw newline would pass the
    // comparison above and fail here.
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = VGUsage("veinglow");
  // The space after -window keeps -window-id from counting as a match for it.
  for (const char* option : {"-geometry", "-fullscreen", "-root", "-window-id", "-offscreen", "-frames", "-out",
                             "-size", "-settings", "-nodes", "-traffic-weight", "-distance-weight", "-no-turnover",
                             "-no-death", "-seed", "-fps", "--help", "--version", "XSCREENSAVER_WINDOW", "-window ",
                             "-display", "-install", "-visual", "-no-fps", "-tick-rate", "-saver", "-pid-file"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
}

// Names reach the terminal as they are written, in any script; what a terminal could take as a
// control, and bytes that are no character at all, come out as \xNN.
TEST(CommandLine, EscapingForTheTerminalKeepsLettersOfEveryScriptAndEscapesControlsAndBrokenBytes) {
  // Plain C strings, so a row can't contain a NUL byte; that case is checked after the loop.
  struct Case {
    const char* text;
    const char* shown;
  };
  // Some literals are split in two because a hexadecimal escape takes in every hex digit that
  // follows: the 2 of 2J, or the A after \x82, would join the byte before it. In the row with the
  // A, the two bytes of the unfinished character are escaped one by one, and reading starts again
  // at the A, so the ü after it survives. The overlong row spells / in two and in three bytes; F4
  // 90 80 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"/tmp/Bl\xC3\xBCten-\xC3\xAF", "/tmp/Bl\xC3\xBCten-\xC3\xAF"},            // ü, ï: two bytes each
      {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\xB2", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\xB2"},  // three and four
      {"\xC2\xA0\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\xC2\xA0\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},  // U+00A0, U+FFFD, U+10FFFF
      {"a\tb\x7f", "a\\x09b\\x7F"},                                                      // C0, DEL
      {"x\x1b]0;title\x07y", "x\\x1B]0;title\\x07y"},
      {"\xC2\x9B" "2J\xC2\x80\xC2\x9F", "\\xC2\\x9B2J\\xC2\\x80\\xC2\\x9F"},                  // C1: CSI, U+0080, U+009F
      {"\x9B" "2J", "\\x9B2J"},                                                              // a C1 byte alone
      {"\xC3", "\\xC3"},                                                                   // cut off at the end
      {"\xE2\x82" "A\xC3\xBC", "\\xE2\\x82A\xC3\xBC"},                                        // cut off, then read afresh
      {"\xC0\xAF\xE0\x80\xAF\xC1\xBF", "\\xC0\\xAF\\xE0\\x80\\xAF\\xC1\\xBF"},                     // overlong forms
      {"\xED\xA0\x80\xED\x9F\xBF", "\\xED\\xA0\\x80\xED\x9F\xBF"},                             // a surrogate; U+D7FF is none
      {"\xF4\x90\x80\x80\xF5\x80\xFF", "\\xF4\\x90\\x80\\x80\\xF5\\x80\\xFF"},                     // past U+10FFFF
      {"\xBC\xBC", "\\xBC\\xBC"},                                                             // stray continuations
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VGEscapeForTerminal(c.text), c.shown) << c.shown;
    // What is shown is safe already: escaping it again changes nothing.
    EXPECT_EQ(VGEscapeForTerminal(c.shown), c.shown) << c.shown;
  }
  // The length is given because a string made from the bare literal would end at the NUL.
  EXPECT_EQ(VGEscapeForTerminal(std::string("a\0b", 3)), "a\\x00b");
  // C2 B2 is a superscript two: a character, so the message shows it unescaped, but no digit to
  // the number parser. The ü in the folder's name is accepted, since the error is about -nodes.
  EXPECT_EQ(Parse({"-out", "/tmp/\xC3\xBC", "-nodes", "\xC2\xB2"}).error, "bad value for -nodes: \xC2\xB2 (2 to 4096)");
}

}  // namespace
