#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/ChildProcess.h"

namespace {

bool IsFile(const std::string& path, bool executable) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return !executable || access(path.c_str(), X_OK) == 0;
}

TEST(Install, PutsTheProgramItsHackCopyResourcesAndManPageInPlace) {
  char prefix[] = "/tmp/veinglow-install-XXXXXX";
  ASSERT_NE(mkdtemp(prefix), nullptr);
  std::string out, err;
  ASSERT_EQ(VGRunProgram({"/usr/bin/env", "cmake", "--install", VEINGLOW_BINARY_DIR, "--prefix", prefix}, &out, &err), 0)
      << err;
  const std::string p = prefix;
  EXPECT_TRUE(IsFile(p + "/bin/veinglow", true));
  EXPECT_TRUE(IsFile(p + "/libexec/xscreensaver/veinglow", true));
  // The hack is a relative link to the program, so the tree may move.
  char target[256] = {};
  EXPECT_EQ(readlink((p + "/libexec/xscreensaver/veinglow").c_str(), target, sizeof target - 1), 18);
  EXPECT_STREQ(target, "../../bin/veinglow");
  EXPECT_TRUE(IsFile(p + "/share/veinglow/Info.ini", false));
  EXPECT_TRUE(IsFile(p + "/share/veinglow/veinglow-sample", true));
  EXPECT_TRUE(IsFile(p + "/share/man/man6/veinglow.6", false));
  EXPECT_FALSE(IsFile(p + "/share/veinglow/veinglow.6", false));
  EXPECT_TRUE(IsFile(p + "/share/xscreensaver/config/veinglow.xml", false));
  // Every installed file is named in the listing cmake writes.
  EXPECT_NE(out.find(p + "/bin/veinglow"), std::string::npos) << out;
  // Away from /usr, XScreenSaver's dialog would not find the settings page: the install says so.
  EXPECT_NE(err.find("XScreenSaver reads the settings pages of its hacks only from /usr/share/xscreensaver/config"),
            std::string::npos)
      << err;

  ASSERT_EQ(VGRunProgram({p + "/bin/veinglow", "--version"}, &out, &err), 0);
  EXPECT_EQ(out, "veinglow 1.0.0\n");
  std::system(("rm -rf '" + p + "'").c_str());
}

}  // namespace
