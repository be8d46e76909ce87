#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"

namespace {
// Records what would have been started instead of starting it.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The return value stands for whether the opener started, and openURL passes a false on to its
    // caller.
    VGWorkspace::sharedWorkspace().setOpenerForTesting([this](const std::vector<std::string>& argv) {
      mStarted.push_back(argv);
      return mOpenerStarts;
    });
  }
  // The workspace outlives the fixture and the lambda holds this, so it must be removed here; the
  // last test also needs the real start back.
  void TearDown() override { VGWorkspace::sharedWorkspace().setOpenerForTesting(nullptr); }

  std::vector<std::vector<std::string>> mStarted;
  bool mOpenerStarts = true;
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
  EXPECT_FALSE(VGWorkspace::sharedWorkspace().openURL("https://example.org/"));
  EXPECT_EQ(capture.count("could not open https://example.org/"), 1);
}

TEST(Workspace, XdgOpenIsStartedWithoutAShell) {
  // A PATH whose only xdg-open records its arguments: proves the real spawn passes them as given.
  char pattern[] = "/tmp/veinglow-opener-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::string script = folder + "/xdg-open";
  std::string record = folder + "/args";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The record is written under another name and then renamed, so the polling loop can't read half
  // of it. mv needs its full path because PATH holds only this folder.
  fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" > '%s.tmp' && /bin/mv '%s.tmp' '%s'\n", record.c_str(),
          record.c_str(), record.c_str());
  fclose(f);
  chmod(script.c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", folder.c_str(), 1);
  // A shell would expand ${IFS} to whitespace and run touch, leaving a file that the access check
  // below would find.
  std::string address = "https://example.org/x?a=1&b=$(touch${IFS}" + folder + "/pwned)`id`;|";
  EXPECT_TRUE(VGWorkspace::sharedWorkspace().openURL(address));
  // Restored before the cleanup, whose shell looks up rm through PATH.
  setenv("PATH", oldPath.c_str(), 1);
  std::string text;
  // The script runs in its own process and may finish after openURL returns: wait up to about 5 s
  // (500 times 10 ms).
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
  std::string cleanup = "rm -rf '" + folder + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}
