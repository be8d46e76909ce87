#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"

namespace {
// Records what would have been started instead of starting it.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VGWorkspace::sharedWorkspace().setOpenerForTesting(
        [this](const std::vector<std::string>& argv, std::function<void(int)> exited) {
          mStarted.push_back(argv);
          if (mOpenerStarts) exited(mWaitStatus);
          return mOpenerStarts;
        });
  }
  void TearDown() override { VGWorkspace::sharedWorkspace().setOpenerForTesting(nullptr); }

  std::vector<std::vector<std::string>> mStarted;
  bool mOpenerStarts = true;
  int mWaitStatus = 0;  // how the opener ends
};

// An open of the file that failed is the one line in the log; one that worked logs nothing.
void ExpectLoggedOnlyAFailure(const VGLogCapture& capture, const std::string& file, const std::string& failure) {
  if (failure.empty()) {
    EXPECT_TRUE(capture.lines().empty());
    return;
  }
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "-[VGWorkspace openFile:]: could not open " + file + ": " + failure);
}

// A folder whose only program is an xdg-open made of the script's body; removed at the end.
class StandInOpener {
 public:
  explicit StandInOpener(const std::string& body) {
    char pattern[] = "/tmp/veinglow-opener-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    mFolder = pattern;
    const std::string script = mFolder + "/xdg-open";
    FILE* f = fopen(script.c_str(), "w");
    if (f == nullptr) return;
    fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);
    mOldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", mFolder.c_str(), 1);
  }
  ~StandInOpener() {
    setenv("PATH", mOldPath.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  const std::string& folder() const { return mFolder; }

 private:
  std::string mFolder;
  std::string mOldPath;
};
}  // namespace

TEST_F(WorkspaceTest, AFileOrAddressIsTheOpenersOneArgument) {
  VGWorkspace& workspace = VGWorkspace::sharedWorkspace();
  EXPECT_TRUE(workspace.openFile("/etc/hostname"));
  EXPECT_FALSE(workspace.openURL("https://example.org/a b"));  // a space: refused
  EXPECT_TRUE(workspace.openURL("HTTP://example.org/$(reboot)"));
  // Two, not three: the address with a space never reached the opener. ASSERT, because the lines
  // below index the list.
  ASSERT_EQ(mStarted.size(), 2u);
  EXPECT_EQ(mStarted[0], (std::vector<std::string>{"xdg-open", "/etc/hostname"}));
  EXPECT_EQ(mStarted[1], (std::vector<std::string>{"xdg-open", "HTTP://example.org/$(reboot)"}));
}

TEST_F(WorkspaceTest, NothingThatCouldBeTakenForAnOptionIsPassedOn) {
  VGWorkspace& workspace = VGWorkspace::sharedWorkspace();
  VGLogCapture capture;
  for (const char* path : {"", "--help", "-x", "relative/index.html", "/no/such/file.html"}) {
    EXPECT_FALSE(workspace.openFile(path)) << path;
  }
  for (const char* address : {"", "--version", "file:///etc/passwd", "javascript:alert(1)", "https://",
                              "https://example.org/\nsecond", "ftp://example.org/", "http//example.org"}) {
    EXPECT_FALSE(workspace.openURL(address)) << address;
  }
  EXPECT_TRUE(mStarted.empty());
  // One log line for each refusal: 5 paths and 8 addresses.
  EXPECT_EQ(capture.count("refused"), 13);
}

TEST_F(WorkspaceTest, AnOpenerThatDoesNotStartIsLogged) {
  mOpenerStarts = false;
  VGLogCapture capture;
  std::optional<std::string> failure;
  EXPECT_FALSE(VGWorkspace::sharedWorkspace().openURL("https://example.org/", [&](const std::string& why) { failure = why; }));
  EXPECT_EQ(capture.count("could not open https://example.org/"), 1);
  EXPECT_EQ(capture.lines().size(), 1u);
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
}

// xdg-open starts whether or not anything can show the page, and says so only by how it ends:
// with no browser it exits with 3. Each failed open is one line in the log and a reason for the
// one who asked; an open that worked is neither.
TEST_F(WorkspaceTest, HowTheOpenerEndsIsTheAnswer) {
  struct Case {
    const char* name;
    int waitStatus;
    const char* failure;  // "" : opened
  };
  const Case cases[] = {
      {"opened", 0, ""},
      {"no browser", 3 << 8, "no browser or other program to open it was found (xdg-open exit status 3)"},
      {"the browser failed", 4 << 8, "the program that was to open it failed (xdg-open exit status 4)"},
      {"no such file", 2 << 8, "xdg-open found no such file (exit status 2)"},
      {"another status", 9 << 8, "xdg-open failed (exit status 9)"},
      {"killed", SIGKILL, "xdg-open was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mWaitStatus = c.waitStatus;
    VGLogCapture capture;
    std::vector<std::string> answers;
    EXPECT_TRUE(VGWorkspace::sharedWorkspace().openFile("/etc/hostname", [&](const std::string& why) { answers.push_back(why); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.failure);
    ExpectLoggedOnlyAFailure(capture, "/etc/hostname", c.failure);
  }
}

TEST_F(WorkspaceTest, ARefusedTargetIsAnAnswerToo) {
  VGLogCapture capture;
  std::vector<std::string> answers;
  EXPECT_FALSE(VGWorkspace::sharedWorkspace().openFile("relative.html", [&](const std::string& why) { answers.push_back(why); }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].empty());
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(mStarted.empty());
}

// The real xdg-open of a machine without a browser exits with 3 after it has started; a stand-in
// on the PATH does the same. The answer comes on the main loop once it has ended.
TEST(Workspace, TheRealOpenerIsAnsweredWhenItEnds) {
  struct Case {
    const char* body;
    const char* failure;  // "" : opened
  };
  const Case cases[] = {{"exit 3", "no browser or other program to open it was found (xdg-open exit status 3)"},
                        {"exit 0", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    StandInOpener opener(c.body);
    ASSERT_FALSE(opener.folder().empty());
    VGLogCapture capture;
    std::optional<std::string> failure;
    EXPECT_TRUE(VGWorkspace::sharedWorkspace().openFile("/etc/hostname", [&](const std::string& why) { failure = why; }));
    for (int i = 0; i < 2000 && !failure; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      usleep(5000);
    }
    ASSERT_TRUE(failure.has_value()) << "the end of xdg-open was never seen";
    EXPECT_EQ(*failure, c.failure);
    ExpectLoggedOnlyAFailure(capture, "/etc/hostname", c.failure);
  }
}

TEST(Workspace, XdgOpenIsStartedWithoutAShell) {
  // A PATH whose only xdg-open records its arguments: proves the real spawn passes them as given.
  char pattern[] = "/tmp/veinglow-record-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string record = folder + "/args";
  StandInOpener opener("printf '%s\\n' \"$#\" \"$1\" > '" + record + ".tmp' && /bin/mv '" + record + ".tmp' '" + record + "'");
  ASSERT_FALSE(opener.folder().empty());
  std::string address = "https://example.org/x?a=1&b=$(touch${IFS}" + folder + "/pwned)`id`;|";
  EXPECT_TRUE(VGWorkspace::sharedWorkspace().openURL(address));
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    usleep(10000);
    FILE* in = fopen(record.c_str(), "r");
    if (in == nullptr) continue;
    char buffer[512];
    size_t n = fread(buffer, 1, sizeof buffer, in);
    fclose(in);
    text.assign(buffer, n);
  }
  EXPECT_EQ(text, "1\n" + address + "\n");
  EXPECT_NE(access((folder + "/pwned").c_str(), F_OK), 0);
  std::filesystem::remove_all(folder);
}
