#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/PidFile.h"
#include "support/ChildProcess.h"
#include "support/SwayServer.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat state {};
  return lstat(path.c_str(), &state) == 0;
}

// Whether another open file of the path finds it locked.
bool Locked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

class PidFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/veinglow-pid-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    mFolder = folder;
    mPath = mFolder + "/veinglow.pid";
  }
  void TearDown() override { std::system(("chmod -R u+rwx '" + mFolder + "'; rm -rf '" + mFolder + "'").c_str()); }

  std::string mFolder;
  std::string mPath;
};

TEST_F(PidFile, HoldsTheProcessIdLockedWhileItLivesAndGoesWithIt) {
  {
    VGPidFile pidFile;
    std::string error;
    ASSERT_TRUE(pidFile.open(mPath, error)) << error;
    EXPECT_EQ(ReadText(mPath), std::to_string(getpid()) + "\n");
    struct stat state {};
    ASSERT_EQ(stat(mPath.c_str(), &state), 0);
    EXPECT_EQ(state.st_mode & 07777, 0600u);
    EXPECT_TRUE(Locked(mPath));
    // A second run with the same file is refused, and the first one's file stays as it was.
    VGPidFile second;
    EXPECT_FALSE(second.open(mPath, error));
    EXPECT_EQ(error, "another run holds the pid file " + mPath);
    EXPECT_EQ(ReadText(mPath), std::to_string(getpid()) + "\n");
  }
  EXPECT_FALSE(Exists(mPath));
}

// The promise the README's recipe relies on, checked with the tool itself: pgrep -L -F (pkill's
// twin) finds the process while the file is held, and nobody in a file that was left behind.
TEST_F(PidFile, PkillsLockedPidFileSignalsOnlyALiveRun) {
  const std::string pgrep = VGFindTool("pgrep");
  if (pgrep.empty()) GTEST_SKIP() << "pgrep is not installed";
  std::string out;
  {
    VGPidFile pidFile;
    std::string error;
    ASSERT_TRUE(pidFile.open(mPath, error)) << error;
    EXPECT_EQ(VGRunProgram({pgrep, "-L", "-F", mPath}, &out, nullptr), 0);
    EXPECT_EQ(out, std::to_string(getpid()) + "\n");
  }
  // A file that a killed run left: its number may be anyone's by now.
  { std::ofstream(mPath) << getpid() << "\n"; }
  EXPECT_NE(VGRunProgram({pgrep, "-L", "-F", mPath}, &out, nullptr), 0);
  // A later run takes it over.
  VGPidFile later;
  std::string error;
  ASSERT_TRUE(later.open(mPath, error)) << error;
  EXPECT_EQ(VGRunProgram({pgrep, "-L", "-F", mPath}, &out, nullptr), 0);
}

TEST_F(PidFile, AFileThatAnotherRunPutThereMeanwhileIsLeftAlone) {
  {
    VGPidFile pidFile;
    std::string error;
    ASSERT_TRUE(pidFile.open(mPath, error)) << error;
    const std::string other = mFolder + "/other";
    { std::ofstream(other) << "12345\n"; }
    ASSERT_EQ(rename(other.c_str(), mPath.c_str()), 0);
  }
  EXPECT_EQ(ReadText(mPath), "12345\n");
}

// A symbolic link is never followed: the file it points to stays as it was.
TEST_F(PidFile, ASymbolicLinkIsRefused) {
  const std::string elsewhere = mFolder + "/elsewhere";
  { std::ofstream(elsewhere) << "precious\n"; }
  ASSERT_EQ(symlink(elsewhere.c_str(), mPath.c_str()), 0);
  VGPidFile pidFile;
  std::string error;
  EXPECT_FALSE(pidFile.open(mPath, error));
  EXPECT_EQ(error, "the pid file " + mPath + " is a symbolic link");
  EXPECT_EQ(ReadText(elsewhere), "precious\n");
}

// What else a path may not be; each refusal says why in one line.
TEST_F(PidFile, AnUnsafePathIsRefused) {
  struct Case {
    const char* what;
    // Makes what the case needs in its own folder and gives the path.
    std::function<std::string(const std::string& folder)> prepare;
    std::string error;  // after the path
    bool asRootOnly;
  };
  const std::string notYours = " must be in a folder that is yours and writable by you alone";
  const Case cases[] = {
      {"a folder writable by all, as /tmp is",
       [](const std::string& folder) {
         chmod(folder.c_str(), 01777);
         return folder + "/veinglow.pid";
       },
       notYours, false},
      {"a folder writable by its group",
       [](const std::string& folder) {
         chmod(folder.c_str(), 0770);
         return folder + "/veinglow.pid";
       },
       notYours, false},
      {"someone else's folder",
       [](const std::string& folder) {
         chown(folder.c_str(), 65534, 65534);
         return folder + "/veinglow.pid";
       },
       notYours, true},
      {"someone else's file",
       [](const std::string& folder) {
         { std::ofstream(folder + "/veinglow.pid") << "1\n"; }
         chown((folder + "/veinglow.pid").c_str(), 65534, 65534);
         return folder + "/veinglow.pid";
       },
       " is not a plain file of yours", true},
      {"a FIFO",
       [](const std::string& folder) {
         mkfifo((folder + "/veinglow.pid").c_str(), 0600);
         return folder + "/veinglow.pid";
       },
       " is not a plain file of yours", false},
      {"a folder",
       [](const std::string& folder) {
         mkdir((folder + "/veinglow.pid").c_str(), 0700);
         return folder + "/veinglow.pid";
       },
       ": Is a directory", false},
      {"no file", [](const std::string& folder) { return folder + "/"; }, " names no file", false},
      {"a folder that is not there", [](const std::string& folder) { return folder + "/none/veinglow.pid"; },
       ": No such file or directory", false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRootOnly && geteuid() != 0) continue;
    const std::string folder = mFolder + "/" + std::to_string(++number);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = c.prepare(folder);
    VGPidFile pidFile;
    std::string error;
    EXPECT_FALSE(pidFile.open(path, error));
    EXPECT_NE(error.find(path + c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
