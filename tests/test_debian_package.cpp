// labels: display serial
// The Debian package that scripts/package builds from this build: what it holds, what lintian
// says of it, the unpacked program running far from the build and source trees, and
// XScreenSaver's own settings dialog reading its settings page and saving a command that runs
// as the dialog showed it.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool) would clash.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/XScreenshot.h"
#include "support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNobody = "65534";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string Hex(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
  return text;
}

// The package, built once for the whole file into a temporary folder and unpacked there.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/veinglow-deb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    sFolder = pattern;
    // The unpacked tree must be readable by the unprivileged user the dialog runs as.
    fs::permissions(sFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    std::string out, err;
    const std::string script = std::string(VEINGLOW_TEST_SOURCE_DIR) + "/../scripts/package";
    sBuildStatus = VGRunProgram({script, "-b", VEINGLOW_BINARY_DIR, "-o", sFolder}, &out, &err, {}, 600);
    sBuildErrors = err;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    sDeb = out;
    sRoot = sFolder + "/root";
    if (sBuildStatus == 0) {
      sUnpackStatus = VGRunProgram({"/usr/bin/dpkg", "-x", sDeb, sRoot}, nullptr, &sBuildErrors);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(sFolder); }

  void SetUp() override {
    ASSERT_EQ(sBuildStatus, 0) << sBuildErrors;
    ASSERT_EQ(sUnpackStatus, 0) << sBuildErrors;
  }

  static std::string field(const std::string& name) {
    std::string out;
    VGRunProgram({"/usr/bin/dpkg-deb", "-f", sDeb, name}, &out, nullptr);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static std::string sFolder;
  static std::string sDeb;
  static std::string sRoot;
  static std::string sBuildErrors;
  static int sBuildStatus;
  static int sUnpackStatus;
};
std::string DebianPackage::sFolder;
std::string DebianPackage::sDeb;
std::string DebianPackage::sRoot;
std::string DebianPackage::sBuildErrors;
int DebianPackage::sBuildStatus = -1;
int DebianPackage::sUnpackStatus = -1;

TEST_F(DebianPackage, HoldsTheProgramTheHackItsResourcesAndTheDebianFiles) {
  std::string arch;
  VGRunProgram({"/usr/bin/dpkg", "--print-architecture"}, &arch, nullptr);
  if (!arch.empty() && arch.back() == '\n') arch.pop_back();
  EXPECT_EQ(fs::path(sDeb).filename(), "veinglow_" VEINGLOW_VERSION "_" + arch + ".deb");
  EXPECT_EQ(field("Package"), "veinglow");
  EXPECT_EQ(field("Version"), VEINGLOW_VERSION);
  const std::string depends = field("Depends");
  for (const char* library : {"libc6", "libgtk-3-0", "libegl1", "libx11-6", "libpng16-16"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  EXPECT_NE(depends.find("xdg-utils"), std::string::npos) << depends;
  EXPECT_NE(field("Recommends").find("xscreensaver"), std::string::npos);
  // The synopsis names both display servers it draws on; the project has no home page to name.
  const std::string description = field("Description");
  EXPECT_EQ(description.substr(0, description.find('\n')), "packet network screen saver for X11 and Wayland");
  EXPECT_EQ(field("Homepage"), "");

  EXPECT_TRUE(IsExecutable(sRoot + "/usr/bin/veinglow"));
  EXPECT_EQ(fs::read_symlink(sRoot + "/usr/libexec/xscreensaver/veinglow"), "../../bin/veinglow");
  EXPECT_TRUE(fs::is_regular_file(sRoot + "/usr/share/xscreensaver/config/veinglow.xml"));
  EXPECT_TRUE(IsExecutable(sRoot + "/usr/share/veinglow/veinglow-sample"));
  for (const char* file : {"Info.ini", "ConfigurationPanel.ui", "help/index.html", "help/about.html"}) {
    EXPECT_TRUE(fs::is_regular_file(sRoot + "/usr/share/veinglow/" + file)) << file;
  }
  EXPECT_TRUE(fs::is_regular_file(sRoot + "/usr/share/man/man6/veinglow.6.gz"));
  EXPECT_FALSE(fs::exists(sRoot + "/usr/share/man/man6/veinglow.6"));
  EXPECT_NE(ReadFile(sRoot + "/usr/share/doc/veinglow/copyright").find("License: Expat"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(sRoot + "/usr/share/doc/veinglow/changelog.gz"));
}

TEST_F(DebianPackage, LintianFindsNoError) {
#ifdef VEINGLOW_SANITIZED
  GTEST_SKIP() << "a sanitized build is packaged only to run it";
#endif
  if (!IsExecutable("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed (scripts/deps --test installs it)";
  std::string out, err;
  VGRunProgram({"/usr/bin/lintian", sDeb}, &out, &err, {}, 300);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    std::printf("%s\n", line.c_str());
  }
}

// Unpacked anywhere, away from the build tree (whose source-tree fallback it must not take),
// the program and its hack find their resources above their own folders.
TEST_F(DebianPackage, TheUnpackedProgramRunsOffscreenAndShowsItsSettings) {
  const std::map<std::string, std::optional<std::string>> env = {{"XDG_CONFIG_HOME", sFolder + "/config"},
                                                                 {"XSCREENSAVER_WINDOW", std::nullopt}};
  for (const std::string& program : std::vector<std::string>{sRoot + "/usr/bin/veinglow", sRoot + "/usr/libexec/xscreensaver/veinglow"}) {
    SCOPED_TRACE(program);
    const std::string frames = sFolder + "/frames";
    fs::create_directories(frames);
    std::string out, err;
    ASSERT_EQ(VGRunProgram({program, "-offscreen", "-frames", "2", "-size", "64x48", "-seed", "1", "-out", frames},
                           &out, &err, env),
              0)
        << err;
    EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), 2);
    EXPECT_EQ(err.find("no resource folder"), std::string::npos) << err;
    fs::remove_all(frames);

    VGXvfbServer server(800, 600);
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    auto displayEnv = env;
    displayEnv["DISPLAY"] = server.displayName();
    VGChildProcess settings({program, "-settings"}, displayEnv);
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    // The sheet is built from the interface file among the resources.
    EXPECT_TRUE(VGWaitUntil(20, [&] { return VGFindWindowNamed(display, "VeinGlow Settings") != 0; }))
        << settings.errors();
    XCloseDisplay(display);
    settings.signal(SIGTERM);
    EXPECT_TRUE(settings.waitFor(10).has_value());
  }
}


// The command line of the programs: entry that XScreenSaver lists as "VeinGlow", as its
// settings dialog saved it in ~/.xscreensaver ("" when there is none).
std::string SavedVeinGlowCommand(const std::string& file) {
  const std::string text = ReadFile(file);
  const size_t name = text.find("\"VeinGlow\"");
  if (name == std::string::npos) return "";
  const size_t end = text.find("\\n", name);
  std::string command = text.substr(name + 10, end == std::string::npos ? std::string::npos : end - name - 10);
  // The entry may go on over lines that end in a backslash.
  std::string words;
  std::istringstream in(command);
  std::string word;
  while (in >> word) {
    if (word == "\\") continue;
    words += (words.empty() ? "" : " ") + word;
  }
  return words;
}

// The id of the first window named `name` that xdotool finds mapped, after the ones in `skip`.
Window FindMappedWindow(const std::string& display, const std::string& name, const std::vector<Window>& skip) {
  std::string out;
  VGRunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", name}, &out, nullptr,
               {{"DISPLAY", display}}, 10);
  std::istringstream ids(out);
  unsigned long id = 0;
  while (ids >> id) {
    if (std::find(skip.begin(), skip.end(), id) == skip.end()) return id;
  }
  return 0;
}

// Clicks at x, y from the window's lower right corner (the dialogs keep their buttons there), as
// a user's pointer would, until done() holds: once, and again only when nothing came of a click
// within a few seconds, so that no click lands on what a first one has uncovered.
bool ClickFromLowerRightUntil(Display* display, const std::string& displayName, Window window, int x, int y,
                              const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return done();
    VGRunProgram({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(window),
                  std::to_string(attributes.width - x), std::to_string(attributes.height - y), "click", "1"},
                 nullptr, nullptr, {{"DISPLAY", displayName}}, 10);
    if (VGWaitUntil(5, done)) return true;
  }
  return false;
}

// XScreenSaver's settings dialog builds VeinGlow's page from the packaged veinglow.xml and saves
// the command for the choices it shows; at their defaults it passes none of them, and the program
// run with that command in the window XScreenSaver names draws with the defaults, although a file
// saved with VeinGlow's own sheet says otherwise.
TEST_F(DebianPackage, XScreenSaversDialogSavesACommandThatRunsAsTheDialogShows) {
  const std::string dialog = "/usr/bin/xscreensaver-settings";
  const std::string configDir = "/usr/share/xscreensaver/config";
  if (!IsExecutable(dialog) || !fs::is_directory(configDir) || !IsExecutable("/usr/bin/xdotool")) {
    GTEST_SKIP() << "xscreensaver-settings or xdotool is not installed (scripts/deps --test installs them)";
  }
  // The dialog reads settings pages from its own folder only: a private mount namespace puts the
  // package's folder there for the dialog alone. As root the dialog then runs as nobody (as root
  // it would not run its preview); otherwise a user namespace maps the user to root for the mount.
  const bool asRoot = getuid() == 0;
  std::vector<std::string> prefix = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
  if (!asRoot) prefix.insert(prefix.begin() + 1, "--map-root-user");
  std::vector<std::string> probe = prefix;
  probe.push_back("/bin/true");
  if (VGRunProgram(probe, nullptr, nullptr) != 0) GTEST_SKIP() << "no private mount namespace here";
  prefix.insert(prefix.end(), {"/bin/sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh",
                               sRoot + configDir, configDir});
  if (asRoot) {
    prefix.insert(prefix.end(), {"/usr/bin/setpriv", std::string("--reuid=") + kNobody,
                                 std::string("--regid=") + kNobody, "--clear-groups"});
  }

  const std::string home = sFolder + "/home";
  fs::create_directories(home);
  {
    std::ofstream settings(home + "/.xscreensaver");
    settings << "mode:\t\tone\nselected:\t0\ntimeout:\t1:00:00\nlock:\t\tFalse\nsplash:\t\tFalse\n"
                "programs:\t\"VeinGlow\" veinglow -root \\n\n";
  }
  if (asRoot) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home + "'").c_str()), 0);
  }
  // The sheet's file says otherwise than the dialog's defaults: 2 nodes without turnover, and a
  // curve that does not exist (logged when it is used).
  const std::string config = sFolder + "/saved";
  fs::create_directories(config + "/veinglow");
  std::ofstream(config + "/veinglow/org.veinglow.VeinGlow.ini")
      << "numNodes=2\ncreateDestroyNodes=false\ntrafficWeight=9\n";

  VGXvfbServer server(1280, 900);
  if (!server.isRunning()) GTEST_SKIP() << server.failure();
  Display* display = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(display, nullptr);
  std::vector<std::string> argv = prefix;
  argv.push_back(dialog);
  VGChildProcess settings(argv, {{"DISPLAY", server.displayName()},
                                 {"HOME", home},
                                 {"PATH", sRoot + "/usr/bin:/usr/bin:/bin"},
                                 {"XDG_CONFIG_HOME", std::nullopt},
                                 {"NO_AT_BRIDGE", "1"}});
  // The main window comes up with the only hack of the list selected; its Settings button opens
  // the hack's page.
  Window main = 0;
  ASSERT_TRUE(VGWaitUntil(30, [&] { return (main = FindMappedWindow(server.displayName(), "VeinGlow Settings", {})); }))
      << settings.errors();
  Window page = 0;
  ASSERT_TRUE(ClickFromLowerRightUntil(display, server.displayName(), main, 297, 116, [&] {
    return (page = FindMappedWindow(server.displayName(), "VeinGlow Settings", {main})) != 0;
  })) << "the dialog's Settings button did not open VeinGlow's page\n"
      << settings.errors();
  // Without a window manager the page opens beside the screen; it is moved where it can be
  // clicked.
  XMoveWindow(display, page, 400, 100);
  XSync(display, False);
  const std::string saved = home + "/.xscreensaver";
  const std::string before = ReadFile(saved);
  // Save, at the page's lower right.
  ASSERT_TRUE(ClickFromLowerRightUntil(display, server.displayName(), page, 58, 20,
                                       [&] { return ReadFile(saved) != before; }))
      << settings.errors();
  EXPECT_EQ(settings.errors().find("WARNING"), std::string::npos) << settings.errors();
  settings.signal(SIGTERM);
  settings.waitFor(10);

  const std::string command = SavedVeinGlowCommand(saved);
  std::printf("the dialog saved: %s\n", command.c_str());
  ASSERT_EQ(command.rfind("veinglow ", 0), 0u) << ReadFile(saved);
  std::vector<std::string> run;
  std::istringstream words(command);
  for (std::string word; words >> word;) run.push_back(word);
  run[0] = sRoot + "/usr/bin/veinglow";

  // In the window that XScreenSaver names, what the command leaves out is the dialog's default.
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  {
    VGChildProcess hack(run, {{"DISPLAY", server.displayName()},
                              {"XDG_CONFIG_HOME", config},
                              {"XSCREENSAVER_WINDOW", Hex(window)}});
    // 100 node squares of 6 by 6 pixels, against 2 with the saved file.
    int white = 0;
    EXPECT_TRUE(VGWaitUntil(20, [&] { return (white = VGCountWhitePixels(display, window, 0, 0, 640, 480)) > 1000; }))
        << "white pixels: " << white << "\n"
        << hack.errors();
    hack.signal(SIGTERM);
    hack.waitFor(10);
    EXPECT_EQ(hack.errors().find("unknown weight 9"), std::string::npos) << hack.errors();
  }
  // The same command drawing into a window it is given by -window-id reads the saved file.
  XClearWindow(display, window);
  XSync(display, False);
  {
    run.insert(run.end(), {"-window-id", Hex(window)});
    VGChildProcess own(run, {{"DISPLAY", server.displayName()},
                             {"XDG_CONFIG_HOME", config},
                             {"XSCREENSAVER_WINDOW", std::nullopt}});
    EXPECT_TRUE(VGWaitUntil(20, [&] { return own.errors().find("unknown weight 9") != std::string::npos; }))
        << own.errors();
    int white = 0;
    ASSERT_TRUE(VGWaitUntil(20, [&] { return (white = VGCountWhitePixels(display, window, 0, 0, 640, 480)) > 0; }));
    EXPECT_LT(white, 1000);
    own.signal(SIGTERM);
    own.waitFor(10);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
