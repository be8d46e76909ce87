#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "module/UserDefaultsController.h"
#include "module/VeinGlowView.h"
#include "platform/Bundle.h"
#include "platform/KeyValueFile.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "simulation/VeinGlowConnection.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {
// Every test gets its own configuration folder and forgets the stores made before.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veinglow-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    setenv("XDG_CONFIG_HOME", mFolder.c_str(), 1);
    ScreenSaverDefaults::forgetAllStoresForTesting();
  }
  void TearDown() override {
    ScreenSaverDefaults::forgetAllStoresForTesting();
    VGKeyValueFile::setBeforeRenameHookForTesting(nullptr);
    fs::remove_all(mFolder);
  }

  std::string modulePath() const {
    return mFolder + "/veinglow/" + VGBundle::bundleForClass().bundleIdentifier() + ".ini";
  }
  void writeModuleFile(const std::string& contents) {
    fs::create_directories(mFolder + "/veinglow");
    std::ofstream(modulePath(), std::ios::binary) << contents;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ScreenSaverDefaults& moduleStore() {
    return ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
  }
  std::shared_ptr<VeinGlowView> makeView() { return VeinGlowView::initWithFrame({{0, 0}, {640, 480}}, false); }

  // Runs body in a child process and gives its exit status.
  static int inChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string mFolder;
};

struct ViewSettings {
  int32_t numNodes;
  bool createDestroyNodes;
  bool packageOfDeath;
  int32_t trafficWeight;
  int32_t distanceWeight;
  double tickRate;
};

ViewSettings SettingsOf(const VeinGlowView& view) {
  return {view.optimalNodeCount(), view.createDestroyNodes(), view.hasPackageOfDeath(), gTrafficWeight.load(),
          gDistanceWeight.load(), view.maximumTickRate()};
}

void ExpectFallbacks(const VeinGlowView& view) {
  ViewSettings s = SettingsOf(view);
  EXPECT_EQ(s.numNodes, 100);
  EXPECT_EQ(s.trafficWeight, 1);
  EXPECT_EQ(s.distanceWeight, 0);
  EXPECT_TRUE(s.createDestroyNodes);
  EXPECT_TRUE(s.packageOfDeath);
  EXPECT_EQ(s.tickRate, 0.0);
}
}  // namespace

TEST_F(SettingsStoreTest, NothingSavedGivesTheFallbacksAndWritesNothing) {
  gTrafficWeight = 4;
  gDistanceWeight = 3;
  auto view = makeView();
  ASSERT_NE(view, nullptr);
  ExpectFallbacks(*view);
  EXPECT_FALSE(fs::exists(modulePath()));
  EXPECT_EQ(moduleStore().filePath(), modulePath());
}

TEST_F(SettingsStoreTest, EverySettingSurvivesARoundTrip) {
  ASSERT_TRUE(moduleStore().saveValues({{"numNodes", 37LL},
                                        {"trafficWeight", 5LL},
                                        {"distanceWeight", 4LL},
                                        {"createDestroyNodes", false},
                                        {"packageOfDeath", false},
                                        {"tickRate", 120LL}},
                                       nullptr));
  ScreenSaverDefaults::forgetAllStoresForTesting();  // as the next run of the program
  auto view = makeView();
  ViewSettings s = SettingsOf(*view);
  EXPECT_EQ(s.numNodes, 37);
  EXPECT_EQ(s.trafficWeight, 5);
  EXPECT_EQ(s.distanceWeight, 4);
  EXPECT_FALSE(s.createDestroyNodes);
  EXPECT_FALSE(s.packageOfDeath);
  EXPECT_EQ(s.tickRate, 120.0);
  // Only the saved keys are in the file, in a form a person can read.
  EXPECT_EQ(readFile(modulePath()),
            "createDestroyNodes=false\ndistanceWeight=4\nnumNodes=37\npackageOfDeath=false\ntickRate=120\n"
            "trafficWeight=5\n");
  EXPECT_EQ(fs::status(modulePath()).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(SettingsStoreTest, FallbacksAreNeverStoredAndSavedValuesWinOverThem) {
  ScreenSaverDefaults& store = moduleStore();
  store.registerDefaults({{"numNodes", 100LL}, {"packageOfDeath", true}});
  EXPECT_FALSE(store.hasSavedValueForKey("numNodes"));
  ASSERT_TRUE(store.setBool(false, "packageOfDeath"));
  EXPECT_EQ(readFile(modulePath()), "packageOfDeath=false\n");
  EXPECT_FALSE(store.boolForKey("packageOfDeath"));
  EXPECT_EQ(store.integerForKey("numNodes"), 100);
  EXPECT_EQ(store.integerForKey("neverRegistered"), 0);
  EXPECT_FALSE(store.boolForKey("neverRegistered"));
}

TEST_F(SettingsStoreTest, DamagedFilesLoadWithTheFallbacksAndALogLine) {
  struct Case {
    const char* name;
    std::string contents;
    const char* logText;
  };
  const Case cases[] = {
      {"corrupt", "numNodes 50\n=3\nno equals sign\n", "line 1 is not a key=value line"},
      {"truncated", "numNodes=", "not a number"},
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0numNodes=\x01\x02", 20), "line 1 is not a key=value line"},
      {"oversized", "numNodes=50\n" + std::string(VGKeyValueFile::kMaxFileSize, '#'), "larger than 65536 bytes"},
      {"not a number", "numNodes=many\ntrafficWeight=1.5\ncreateDestroyNodes=perhaps\n", "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    writeModuleFile(c.contents);
    VGLogCapture capture;
    auto view = makeView();
    ExpectFallbacks(*view);
    EXPECT_GE(capture.count(c.logText), 1);
  }
}

TEST_F(SettingsStoreTest, SoundLinesOfADamagedFileStillCount) {
  writeModuleFile("# comment\n\n  numNodes = 12 \ngarbage\ntrafficWeight=3\n");
  VGLogCapture capture;
  auto view = makeView();
  EXPECT_EQ(view->optimalNodeCount(), 12);
  EXPECT_EQ(gTrafficWeight.load(), 3);
  ASSERT_EQ(capture.count("is not a key=value line"), 1);
  EXPECT_EQ(capture.count("line 4 is not"), 1);
}

TEST_F(SettingsStoreTest, AGarbageFileLogsAFewLinesOnly) {
  std::string garbage;
  for (int i = 0; i < 1000; ++i) garbage += "???\n";
  writeModuleFile(garbage);
  VGLogCapture capture;
  moduleStore();
  EXPECT_EQ(capture.count("is not a key=value line"), VGKeyValueFile::kMaxLoggedLines);
  EXPECT_EQ(capture.count("has 995 more lines"), 1);
}

TEST_F(SettingsStoreTest, ASaveInterruptedBeforeTheRenameLeavesTheOldFile) {
  ASSERT_TRUE(moduleStore().setInteger(10, "numNodes"));
  const std::string before = readFile(modulePath());
  int status = inChild([&] {
    // The process dies with the new file written and synced but not yet in place.
    VGKeyValueFile::setBeforeRenameHookForTesting([] { _exit(42); });
    moduleStore().setInteger(99, "numNodes");
    return 0;
  });
  ASSERT_EQ(status, 42);
  EXPECT_EQ(readFile(modulePath()), before);
  ScreenSaverDefaults::forgetAllStoresForTesting();
  EXPECT_EQ(moduleStore().integerForKey("numNodes"), 10);
}

// Two programs saving at once, killed at a random moment, again and again: the file is always
// one whole version, the one before or one that a killed program wrote, and killed saves leave no
// growing heap of temporary files. Every line of a version differs from the same line of any
// other, so a file of two versions would show.
TEST_F(SettingsStoreTest, AKillDuringASaveLeavesTheOldFileOrANewOneWhole) {
  constexpr int kKeys = 400;  // about 10 KB a version: several blocks to write
  constexpr int kKills = 200;
  auto version = [](long long v) {
    VGSettingMap values;
    for (int k = 0; k < kKeys; ++k) {
      char key[32];
      std::snprintf(key, sizeof key, "setting%03d", k);
      values[key] = v * 1000 + k;
    }
    return values;
  };
  auto fileOf = [](const VGSettingMap& values) {
    VGKeyValueMap text;
    for (const auto& [key, value] : values) text[key] = ScreenSaverDefaults::formatValue(value);
    return VGKeyValueFile::serialize(text);
  };
  ASSERT_TRUE(moduleStore().saveValues(version(0), nullptr));
  const std::string folder = mFolder + "/veinglow";
  long long previous = 0;
  int newVersions = 0, leftTemporary = 0;
  size_t mostTemporaries = 0;
  std::mt19937 random(2026);
  for (int i = 1; i <= kKills; ++i) {
    // Versions of the two programs of this round: from first and from first + 500000.
    const long long first = i * 1000000LL;
    auto saveForEver = [&](long long from) {
      return [&, from] {
        for (long long v = from;; ++v) moduleStore().saveValues(version(v), nullptr);
        return 0;
      };
    };
    VGChildProcess one(saveForEver(first));
    VGChildProcess other(saveForEver(first + 500000));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    one.signal(SIGKILL);
    other.signal(SIGKILL);
    ASSERT_EQ(one.waitFor(10), 128 + SIGKILL);
    ASSERT_EQ(other.waitFor(10), 128 + SIGKILL);

    const std::string text = readFile(modulePath());
    const VGKeyValueMap saved = VGKeyValueFile::parse(text, modulePath());
    ASSERT_EQ(saved.count("setting000"), 1u) << "kill " << i << ":\n" << text.substr(0, 200);
    const long long v = std::stoll(saved.at("setting000")) / 1000;
    ASSERT_EQ(text, fileOf(version(v))) << "kill " << i << ": not one whole version";
    ASSERT_TRUE(v == previous || (v >= first && v < first + 1000000)) << "kill " << i << ": version " << v;
    newVersions += v != previous;
    previous = v;
    size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) temporaries += entry.path() != modulePath();
    leftTemporary += temporaries > 0;
    mostTemporaries = std::max(mostTemporaries, temporaries);
  }
  std::printf("%d kills of two programs saving at once: every file one whole version, %d of them new; "
              "%d kills left a temporary file, never more than %zu\n",
              kKills, newVersions, leftTemporary, mostTemporaries);
  EXPECT_GT(newVersions, 0) << "no kill came after a save";
  // A killed save may leave its temporary file; the next save takes it over, so there is one at most.
  EXPECT_LE(mostTemporaries, 1u);
  // The next save that runs to its end leaves none.
  ASSERT_TRUE(moduleStore().saveValues(version(1), nullptr));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A program stopped in the middle of its save holds the folder's lock: a save of another waits
// a little, then fails and says why, rather than hang; once the lock is free it saves.
TEST_F(SettingsStoreTest, ASaveWaitsForAnotherProgramsSaveOnlyALittle) {
  ASSERT_TRUE(moduleStore().setInteger(10, "numNodes"));
  const int folderFd = open((mFolder + "/veinglow").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folderFd, 0);
  ASSERT_EQ(flock(folderFd, LOCK_EX), 0);
  // The lock is the open file's: a child of the test's own takes it as another program would.
  std::string error;
  const auto begun = std::chrono::steady_clock::now();
  const int status = inChild([&] {
    close(folderFd);  // the child's copy of the locked file; the parent keeps the lock
    std::string childError;
    if (moduleStore().setInteger(20, "numNodes", &childError)) return 3;
    return childError.find("cannot lock the folder " + mFolder + "/veinglow: another program's save") != std::string::npos
               ? 0
               : 4;
  });
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(status, 0);
  EXPECT_LT(waited, 10.0);
  close(folderFd);
  EXPECT_TRUE(moduleStore().setInteger(30, "numNodes", &error)) << error;
  EXPECT_EQ(readFile(modulePath()), "numNodes=30\n");
}

TEST_F(SettingsStoreTest, AWriteCutShortIsReportedAndChangesNothing) {
  ASSERT_TRUE(moduleStore().setInteger(10, "numNodes"));
  const std::string before = readFile(modulePath());
  int status = inChild([&] {
    // Files may grow to 8 bytes only: the new contents cannot be written in full.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    ScreenSaverDefaults& store = moduleStore();
    std::string error;
    if (store.saveValues({{"numNodes", 99LL}, {"trafficWeight", 3LL}}, &error)) return 3;
    if (error.find("cannot write") == std::string::npos) return 4;
    // The store keeps what it had.
    if (store.integerForKey("numNodes") != 10 || store.hasSavedValueForKey("trafficWeight")) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(modulePath()), before);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(mFolder + "/veinglow")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsStoreTest, ASaveThatCannotCreateItsFolderIsReported) {
  // The configuration folder is a file: nothing can be saved below it.
  std::ofstream(mFolder + "/veinglow") << "in the way";
  VGLogCapture capture;
  std::string error;
  EXPECT_FALSE(moduleStore().setInteger(5, "numNodes", &error));
  EXPECT_NE(error.find("cannot use the folder"), std::string::npos) << error;
  EXPECT_FALSE(moduleStore().hasSavedValueForKey("numNodes"));
}

// A home folder that cannot take the settings: the view runs on the fallbacks (or on what it can
// still read), and a save fails with a message that names the folder and the reason. The
// children run as an unprivileged user where permissions matter, since root ignores them.
TEST_F(SettingsStoreTest, AHomeThatCannotTakeTheSettingsGivesTheFallbacksAndAClearMessage) {
  ASSERT_EQ(chmod(mFolder.c_str(), 0755), 0);  // the unprivileged children must get through
  const std::string identifier = VGBundle::bundleForClass().bundleIdentifier();
  struct Case {
    const char* name;
    std::optional<std::string> home;  // none: HOME unset
    bool unprivileged;
    std::function<void(const std::string& home)> prepare;
    int32_t numNodes;  // what the view reads
    std::string message;
  };
  const std::string readOnly = mFolder + "/read-only";
  const std::string keeps = mFolder + "/keeps";
  const std::string keepsFolder = keeps + "/.config/veinglow";
  const Case cases[] = {
      {"read-only home", readOnly, true, [](const std::string& home) { fs::create_directory(home); chmod(home.c_str(), 0555); },
       100, "cannot create the folder " + readOnly + "/.config: Permission denied"},
      {"read-only settings folder that holds saved settings", keeps, true,
       [&](const std::string&) {
         fs::create_directories(keepsFolder);
         std::ofstream(keepsFolder + "/" + identifier + ".ini") << "numNodes=42\n";
         for (const std::string& folder : {keeps, keeps + "/.config", keepsFolder}) chmod(folder.c_str(), 0555);
       },
       42, "cannot create a temporary file in " + keepsFolder + ": Permission denied"},
      {"missing home", mFolder + "/missing/home", true, nullptr, 100,
       "cannot create the folder " + mFolder + "/missing: Permission denied"},
      {"home that is a file", mFolder + "/file", false, [](const std::string& home) { std::ofstream(home) << "x"; }, 100,
       "cannot use the folder " + mFolder + "/file: Not a directory"},
      {"no home at all", std::nullopt, false, nullptr, 100, "neither XDG_CONFIG_HOME nor HOME is an absolute path"},
      {"relative home", std::string("relative/home"), false, nullptr, 100, "neither XDG_CONFIG_HOME nor HOME is an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*c.home);
    VGChildProcess child([&] {
      if (c.unprivileged && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return 2;
      unsetenv("XDG_CONFIG_HOME");
      if (c.home) {
        setenv("HOME", c.home->c_str(), 1);
      } else {
        unsetenv("HOME");
      }
      ScreenSaverDefaults::forgetAllStoresForTesting();
      auto view = makeView();
      if (view->optimalNodeCount() != c.numNodes || !view->createDestroyNodes() || !view->hasPackageOfDeath()) return 3;
      // The sheet's OK, as far as the store: the edit is kept and the error tells why.
      VeinGlowUserDefaultsController edits(moduleStore());
      edits.setValue(7LL, "numNodes");
      std::string error;
      if (edits.save(nullptr, &error)) return 4;
      std::printf("%s\n", error.c_str());
      if (!edits.hasUnsavedChanges() || moduleStore().integerForKey("numNodes") != c.numNodes) return 5;
      return 0;
    });
    EXPECT_EQ(child.waitFor(30), 0) << child.errors();
    const std::string message = child.output();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    std::printf("%s: \"%s\"\n", c.name, message.substr(0, message.find('\n')).c_str());
  }
}

TEST_F(SettingsStoreTest, CommandLineValuesStandAboveSavedOnesAndAreNeverWritten) {
  ScreenSaverDefaults& store = moduleStore();
  ASSERT_TRUE(store.saveValues({{"numNodes", 50LL}, {"createDestroyNodes", true}}, nullptr));
  store.setCommandLineValue("numNodes", 7);
  store.setCommandLineValue("createDestroyNodes", 0);
  store.setCommandLineValue("distanceWeight", 2);
  store.setCommandLineValue("tickRate", 30);
  auto view = makeView();
  ViewSettings s = SettingsOf(*view);
  EXPECT_EQ(s.numNodes, 7);
  EXPECT_FALSE(s.createDestroyNodes);
  EXPECT_EQ(s.distanceWeight, 2);
  EXPECT_EQ(s.tickRate, 30.0);
  // Saving another key writes the saved values only.
  ASSERT_TRUE(store.setInteger(3, "trafficWeight"));
  EXPECT_EQ(readFile(modulePath()), "createDestroyNodes=true\nnumNodes=50\ntrafficWeight=3\n");
  // A value saved later (the sheet) wins over the command line for the rest of the run.
  ASSERT_TRUE(store.setInteger(60, "numNodes"));
  EXPECT_EQ(store.integerForKey("numNodes"), 60);
  EXPECT_EQ(store.integerForKey("distanceWeight"), 2);
}

// A run whose host passes the settings that differ from the fallbacks: what it leaves out is the
// fallback, whatever the file says, and the file stays as it was.
TEST_F(SettingsStoreTest, WithSavedValuesIgnoredTheCommandLineAndTheFallbacksAreTheWholeStory) {
  ScreenSaverDefaults& store = moduleStore();
  ASSERT_TRUE(store.saveValues({{"numNodes", 50LL}, {"createDestroyNodes", false}, {"packageOfDeath", false},
                                {"trafficWeight", 4LL}, {"distanceWeight", 3LL}, {"tickRate", 60LL}},
                               nullptr));
  const std::string before = readFile(modulePath());
  store.setCommandLineValue("distanceWeight", 2);
  store.ignoreSavedValues();
  store.reload();
  auto view = makeView();
  ViewSettings s = SettingsOf(*view);
  EXPECT_EQ(s.numNodes, 100);
  EXPECT_TRUE(s.createDestroyNodes);
  EXPECT_TRUE(s.packageOfDeath);
  EXPECT_EQ(s.trafficWeight, 1);
  EXPECT_EQ(s.distanceWeight, 2);
  EXPECT_EQ(s.tickRate, 0.0);
  EXPECT_EQ(readFile(modulePath()), before);
}

// The sheet's controller drops an edit that sets a key back to what the store gives, since saving
// it would write a fallback into the file; a value the user chose that equals this run's
// command-line value is still saved, or the next run would not get it.
TEST_F(SettingsStoreTest, AValueChosenInTheSheetIsSavedAlsoWhenItEqualsTheCommandLines) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<long long> commandLine;
    long long chosen;
    const char* fileAfter;
  };
  const Case cases[] = {
      {"equal to this run's value", "numNodes=200\n", 50, 50, "numNodes=50\n"},
      {"equal to the saved value under this run's", "numNodes=200\n", 50, 200, "numNodes=200\n"},
      {"back to the saved value", "numNodes=200\n", std::nullopt, 200, "numNodes=200\n"},
      {"back to the fallback", "", std::nullopt, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    writeModuleFile(c.file);
    ScreenSaverDefaults& store = moduleStore();
    store.registerDefaults({{"numNodes", 100LL}});
    if (c.commandLine) store.setCommandLineValue("numNodes", *c.commandLine);
    VeinGlowUserDefaultsController sheet(store);
    sheet.setValue(c.chosen + 1, "numNodes");
    sheet.setValue(c.chosen, "numNodes");
    ASSERT_TRUE(sheet.save(nullptr, nullptr));
    EXPECT_EQ(readFile(modulePath()), c.fileAfter);
    EXPECT_EQ(store.integerForKey("numNodes"), c.chosen);
  }
}

// A value outside its range reaches the store only from a file edited by hand: it is taken as the
// nearer end, with one line.
TEST_F(SettingsStoreTest, NumNodesAndTheTickRateAreKeptInTheirRangesWithOneLogLine) {
  struct Case {
    const char* key;
    long long stored;
    long long expected;
    int logLines;
  };
  const Case cases[] = {{"numNodes", LLONG_MIN, 2, 1}, {"numNodes", -5, 2, 1},
                        {"numNodes", 0, 2, 1},         {"numNodes", 1, 2, 1},
                        {"numNodes", 2, 2, 0},         {"numNodes", 4096, 4096, 0},
                        {"numNodes", 4097, 4096, 1},   {"numNodes", 5000000000LL, 4096, 1},
                        {"numNodes", LLONG_MAX, 4096, 1},
                        {"tickRate", -1, 0, 1},        {"tickRate", 0, 0, 0},
                        {"tickRate", 240, 240, 0},     {"tickRate", 100000, 100000, 0},
                        {"tickRate", 100001, 100000, 1}, {"tickRate", LLONG_MAX, 100000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << "=" << c.stored);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    writeModuleFile(std::string(c.key) + "=" + std::to_string(c.stored) + "\n");
    VGLogCapture capture;
    auto view = makeView();
    const ViewSettings s = SettingsOf(*view);
    EXPECT_EQ(std::string(c.key) == "numNodes" ? s.numNodes : s.tickRate, c.expected);
    EXPECT_EQ(capture.count(c.key), c.logLines);
    EXPECT_EQ(capture.lines().size(), static_cast<size_t>(c.logLines));
  }
}

// A curve number is taken as a 32-bit signed value: its low 32 bits, whatever the file holds.
TEST_F(SettingsStoreTest, CurveNumbersKeepTheirLow32Bits) {
  struct Case {
    const char* stored;
    int32_t curve;
  };
  const Case cases[] = {{"3", 3},
                        {"4294967297", 1},
                        {"4294967296", 0},
                        {"4294967295", -1},
                        {"2147483648", INT32_MIN},
                        {"-4294967294", 2},
                        {"-99999999999999999999999", 0}};  // pinned to the least long long first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    writeModuleFile(std::string("trafficWeight=") + c.stored + "\ndistanceWeight=" + c.stored + "\n");
    auto view = makeView();
    EXPECT_EQ(gTrafficWeight.load(), c.curve);
    EXPECT_EQ(gDistanceWeight.load(), c.curve);
  }
}

// Whatever is at the settings path but a regular file is not read at all: a FIFO or a link to an
// idle pipe would block the read for ever, /dev/zero would never end. One line says why, and the
// fallbacks apply. Each read runs in a child, so that one that blocks fails instead of hanging.
TEST_F(SettingsStoreTest, OnlyARegularFileIsReadAndNothingElseCanHoldUpTheStart) {
  int idlePipe[2];
  ASSERT_EQ(pipe(idlePipe), 0);  // nobody ever writes into it
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to an idle pipe",
       [&](const std::string& path) { fs::create_symlink("/proc/self/fd/" + std::to_string(idlePipe[0]), path); }},
      {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
  };
  fs::create_directories(mFolder + "/veinglow");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(modulePath());
    c.make(modulePath());
    VGChildProcess child([&] {
      VGLogCapture capture;
      ScreenSaverDefaults::forgetAllStoresForTesting();
      auto view = makeView();
      const ViewSettings s = SettingsOf(*view);
      const bool fallbacks = s.numNodes == 100 && s.trafficWeight == 1 && s.distanceWeight == 0 &&
                             s.createDestroyNodes && s.packageOfDeath;
      for (const std::string& line : capture.lines()) std::printf("%s\n", line.c_str());
      return fallbacks && capture.lines().size() == 1 && capture.count("is not a regular file, ignored") == 1 ? 0 : 1;
    });
    EXPECT_EQ(child.waitFor(20), 0) << child.output() << child.errors();
  }
  close(idlePipe[0]);
  close(idlePipe[1]);
}

TEST_F(SettingsStoreTest, AByteOrderMarkIsNotPartOfTheFirstLine) {
  writeModuleFile("\xEF\xBB\xBFnumNodes=12\ntrafficWeight=3\n");
  VGLogCapture capture;
  auto view = makeView();
  EXPECT_EQ(view->optimalNodeCount(), 12);
  EXPECT_EQ(gTrafficWeight.load(), 3);
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
}

// The sheet reads the store at every refresh, and every view reads it when it is made: a bad
// saved value is still logged only once.
TEST_F(SettingsStoreTest, EachBadSavedValueIsLoggedOnce) {
  struct Case {
    const char* contents;
    const char* logText;
  };
  const Case cases[] = {{"numNodes=many\n", "is not a number"},
                        {"packageOfDeath=perhaps\n", "is not a boolean"},
                        {"numNodes=1\n", "numNodes 1 is below 2, taken as 2"},
                        {"numNodes=5000\n", "numNodes 5000 is above 4096, taken as 4096"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    writeModuleFile(c.contents);
    VGLogCapture capture;
    for (int k = 0; k < 3; ++k) {
      auto view = makeView();
      VeinGlowUserDefaultsController sheet(moduleStore());
      for (int refresh = 0; refresh < 3; ++refresh) {
        sheet.integerValueForKey("numNodes");
        sheet.boolValueForKey("packageOfDeath");
      }
    }
    EXPECT_EQ(capture.count(c.logText), 1);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
}

TEST_F(SettingsStoreTest, AnIdentifierThatCannotNameAFileKeepsNothing) {
  for (const char* identifier : {"", "../escape", ".hidden", "a/b"}) {
    SCOPED_TRACE(identifier);
    VGLogCapture capture;
    ScreenSaverDefaults& store = ScreenSaverDefaults::defaultsForModuleWithName(identifier);
    EXPECT_EQ(capture.count("cannot name a settings file"), 1);
    std::string error;
    EXPECT_FALSE(store.setInteger(3, "numNodes", &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(fs::exists(mFolder + "/escape.ini"));
}

TEST_F(SettingsStoreTest, OneStorePerIdentifierAndTheHomeFolderWithoutXdg) {
  EXPECT_EQ(&ScreenSaverDefaults::defaultsForModuleWithName("a.b"),
            &ScreenSaverDefaults::defaultsForModuleWithName("a.b"));
  EXPECT_NE(&ScreenSaverDefaults::defaultsForModuleWithName("a.b"),
            &ScreenSaverDefaults::defaultsForModuleWithName("a.c"));
  ScreenSaverDefaults::forgetAllStoresForTesting();
  std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", mFolder.c_str(), 1);
  EXPECT_EQ(ScreenSaverDefaults::defaultsForModuleWithName("a.b").filePath(), mFolder + "/.config/veinglow/a.b.ini");
  setenv("HOME", savedHome.c_str(), 1);
}
