// labels: core
// scripts/deps: by default it installs what building (CMake's pkg-config modules, programs and
// files, the compilers, scripts/package's tools) and running the program need, each such package
// and no other; --test adds the test tools. As a normal user, a missing test tool does not stop a
// plain build and run, which scripts/run does with the default set.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kTop = VEINGLOW_TEST_SOURCE_DIR "/..";
const std::string kDeps = kTop + "/scripts/deps";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The packages of the set that the arguments choose, as --list prints them.
std::set<std::string> Packages(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kDeps, "--list"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(VGRunProgram(argv, &out, nullptr), 0);
  const std::vector<std::string> words = Words(out);
  return std::set<std::string>(words.begin(), words.end());
}

// The packages that own path, by name without the architecture ("" when none does).
std::string Owner(const std::string& path) {
  std::string out;
  if (VGRunProgram({"/usr/bin/dpkg", "-S", path}, &out, nullptr) != 0) return "";
  return out.substr(0, out.find_first_of(":,"));
}

// The first file that the pattern matches ("" for none).
std::string FirstMatch(const std::string& pattern) {
  glob_t found{};
  std::string path;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
  globfree(&found);
  return path;
}

// A file that the build or the program needs, and why.
struct Need {
  std::string path;
  std::string why;
};

// What the top folder's build files ask of the system: the .pc files of their pkg-config
// modules, the programs they look for, the system files they glob for, and the compilers of
// their languages.
std::vector<Need> NeedsOfTheBuildFiles() {
  std::vector<Need> needs;
  std::vector<std::string> files = {kTop + "/CMakeLists.txt"};
  for (const auto& entry : fs::directory_iterator(kTop)) {
    if (entry.path().extension() == ".cmake") files.push_back(entry.path());
  }
  const std::regex checkModules(R"(pkg_check_modules\(\s*\w+((?:\s+[^\s)]+)+)\s*\))");
  const std::regex getVariable(R"(pkg_get_variable\(\s*\w+\s+([^\s)]+)\s+\w+\s*\))");
  const std::regex findProgram(R"(find_program\(\s*\w+\s+([^\s)]+)\s*\))");
  const std::regex globSystem(R"(file\(\s*GLOB\s+\w+\s+(/[^\s)]+)\s*\))");
  const std::regex languages(R"(project\([^)]*LANGUAGES([A-Z ]+)\))");
  auto module = [&](const std::string& name, const std::string& file) {
    std::string out;
    VGRunProgram({"/usr/bin/pkg-config", "--path", name}, &out, nullptr);
    needs.push_back({out.substr(0, out.find('\n')), "pkg-config module " + name + " in " + file});
  };
  for (const std::string& file : files) {
    const std::string text = ReadFile(file);
    const std::string name = fs::path(file).filename();
    for (std::sregex_iterator m(text.begin(), text.end(), checkModules), end; m != end; ++m) {
      for (const std::string& word : Words((*m)[1])) {
        if (word != "REQUIRED" && word != "QUIET" && word != "IMPORTED_TARGET" && word != "GLOBAL") module(word, name);
      }
    }
    for (std::sregex_iterator m(text.begin(), text.end(), getVariable), end; m != end; ++m) module((*m)[1], name);
    for (std::sregex_iterator m(text.begin(), text.end(), findProgram), end; m != end; ++m) {
      needs.push_back({"/usr/bin/" + (*m)[1].str(), "find_program in " + name});
    }
    for (std::sregex_iterator m(text.begin(), text.end(), globSystem), end; m != end; ++m) {
      needs.push_back({FirstMatch((*m)[1]), "the files " + name + " globs for: " + (*m)[1].str()});
    }
    for (std::sregex_iterator m(text.begin(), text.end(), languages), end; m != end; ++m) {
      for (const std::string& language : Words((*m)[1])) {
        needs.push_back({language == "C" ? "/usr/bin/gcc" : "/usr/bin/g++", "the " + language + " compiler"});
      }
    }
  }
  return needs;
}

TEST(Deps, TheDefaultSetIsWhatBuildingAndRunningNeed) {
  std::vector<Need> needs = NeedsOfTheBuildFiles();
  EXPECT_GE(needs.size(), 16u);  // the modules of CMakeLists.txt and wayland.cmake, and more
  needs.insert(needs.end(), {
                                {"/usr/bin/cmake", "the build"},
                                {"/usr/bin/make", "the generator CMake uses by default"},
                                {"/usr/bin/pkg-config", "find_package(PkgConfig)"},
                                {"/usr/bin/dpkg-shlibdeps", "scripts/package"},
                                {"/usr/bin/xdg-open", "the program opens Help and About with it"},
                                {"/usr/share/glvnd/egl_vendor.d/50_mesa.json", "the program's EGL, through libglvnd"},
                                {FirstMatch("/usr/lib/*/dri/swrast_dri.so"),
                                 "Mesa's software rendering, offscreen and where there is no GPU"},
                            });
  const std::set<std::string> defaults = Packages({});
  std::set<std::string> owners;
  for (const Need& need : needs) {
    SCOPED_TRACE(need.why);
    ASSERT_FALSE(need.path.empty()) << "not found on this machine (scripts/deps installs it)";
    const std::string owner = Owner(need.path);
    ASSERT_FALSE(owner.empty()) << need.path;
    EXPECT_TRUE(defaults.count(owner)) << owner << " (for " << need.path << ") is not in the default set";
    owners.insert(owner);
  }
  for (const std::string& package : defaults) {
    EXPECT_TRUE(owners.count(package)) << package << " is in the default set, but neither the build nor the program needs it";
  }
  // --test adds to the default set.
  const std::set<std::string> all = Packages({"--test"});
  for (const std::string& package : defaults) EXPECT_TRUE(all.count(package)) << package;
  for (const char* tool : {"googletest", "xvfb", "sway", "clang", "lintian"}) {
    EXPECT_TRUE(all.count(tool)) << tool;
    EXPECT_FALSE(defaults.count(tool)) << tool;
  }
}

// As a normal user nothing is installed: a missing package of the set asked for is named with
// the command that installs it, and the script fails; a missing test tool does not count for the
// default set. dpkg-query is replaced on the PATH by one that reports a given package missing.
TEST(Deps, AsANormalUserOnlyAMissingPackageOfTheSetAskedForFails) {
  char pattern[] = "/tmp/veinglow-deps-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  chmod(folder.c_str(), 0755);
  fs::copy_file(kDeps, folder + "/deps");
  std::ofstream(folder + "/dpkg-query") << "#!/bin/sh\n"
                                           "for package; do :; done\n"
                                           "[ \"$package\" = \"$MISSING\" ] && exit 1\n"
                                           "printf 'install ok installed'\n";
  chmod((folder + "/dpkg-query").c_str(), 0755);
  chmod((folder + "/deps").c_str(), 0755);
  // As root the script runs as nobody.
  std::vector<std::string> prefix;
  if (getuid() == 0) prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

  struct Case {
    std::string missing;
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"wtype", {}, 0},
                                         {"googletest", {}, 0},
                                         {"wtype", {"--test"}, 1},
                                         {"cmake", {}, 1},
                                         {"libgtk-3-dev", {"--test"}, 1},
                                         {"none", {"--test"}, 0}}) {
    SCOPED_TRACE(c.missing + (c.args.empty() ? "" : " " + c.args[0]));
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/bin/bash", folder + "/deps"});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(VGRunProgram(argv, &out, &err, {{"PATH", folder + ":/usr/bin:/bin"}, {"MISSING", c.missing}}), c.status)
        << err;
    EXPECT_EQ(out, "");
    if (c.status == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "VeinGlow needs these Debian packages: " + c.missing + "\nInstall them with: sudo apt-get install -y " +
                         c.missing + "\n");
    }
  }
  fs::remove_all(folder);
}

}  // namespace
