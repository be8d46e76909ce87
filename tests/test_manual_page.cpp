// The man page, resources/veinglow.6: the sections a reader looks for, every option of the usage,
// examples of each way to run the program, the copyright of LICENSE, and groff reading it
// without a warning (as lintian's check of a package's man pages does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "support/ChildProcess.h"

namespace {

const std::string kPage = VEINGLOW_TEST_SOURCE_DIR "/../resources/veinglow.6";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of the section named, up to the next one.
std::string Section(const std::string& page, const std::string& name) {
  const std::string heading = ".SH " + name + "\n";
  const size_t start = page.find(heading);
  if (start == std::string::npos) return "";
  const size_t end = page.find("\n.SH ", start);
  return page.substr(start + heading.size(), end == std::string::npos ? std::string::npos : end + 1 - start - heading.size());
}

TEST(ManualPage, HasItsSectionsInTheUsualOrder) {
  const std::string page = ReadFile(kPage);
  std::vector<std::string> found;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH ", 0) == 0) found.push_back(line.substr(4));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                                             "EXIT STATUS", "EXAMPLES", "AUTHOR", "COPYRIGHT", "SEE ALSO"}));
}

TEST(ManualPage, TheCopyrightIsTheLicencesOwn) {
  const std::string licence = ReadFile(VEINGLOW_TEST_SOURCE_DIR "/../LICENSE");
  const std::string holder = licence.substr(0, licence.find('\n'));
  ASSERT_EQ(holder.rfind("Copyright ", 0), 0u) << holder;
  EXPECT_EQ(Section(ReadFile(kPage), "COPYRIGHT").rfind(holder + ".", 0), 0u);
  EXPECT_NE(Section(ReadFile(kPage), "AUTHOR").find(holder.substr(holder.find(" the ") + 5)), std::string::npos);
}

// The text a roff line shows: its escaped dashes, quotes and backslashes as they print.
std::string Unescaped(const std::string& roff) {
  std::string text;
  for (size_t k = 0; k < roff.size(); ++k) {
    if (roff.compare(k, 2, "\\-") == 0) {
      text += '-';
      ++k;
    } else if (roff.compare(k, 4, "\\(aq") == 0) {
      text += '\'';
      k += 3;
    } else if (roff.compare(k, 2, "\\\\") == 0) {
      text += '\\';
      ++k;
    } else {
      text += roff[k];
    }
  }
  return text;
}

// One example for each way to run it, each a command set apart (no filling, no hyphenation).
TEST(ManualPage, ExamplesShowEachWayToRunIt) {
  const std::string examples = Section(ReadFile(kPage), "EXAMPLES");
  std::vector<std::string> commands;
  for (size_t at = examples.find(".nf\n"); at != std::string::npos; at = examples.find(".nf\n", at + 1)) {
    commands.push_back(examples.substr(at + 4, examples.find("\n.fi\n", at) - at - 4));
  }
  ASSERT_EQ(commands.size(), 5u);
  // The swayidle lines are the README's, which its own test runs.
  const std::string readme = ReadFile(VEINGLOW_TEST_SOURCE_DIR "/../README.md");
  const size_t recipe = readme.find("```\nexec swayidle");
  ASSERT_NE(recipe, std::string::npos);
  EXPECT_EQ(Unescaped(commands[3]), readme.substr(recipe + 4, readme.find("\n```", recipe + 4) - recipe - 4));
  commands.erase(commands.begin() + 3);
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "veinglow \\-geometry 800x600 \\-nodes 300 \\-traffic\\-weight 2",
                          "\"VeinGlow\"  veinglow \\-root \\\\n\\\\",
                          "XSECURELOCK_SAVER=/usr/libexec/xscreensaver/veinglow xsecurelock",
                          "veinglow \\-offscreen \\-frames 600 \\-size 640x480 \\-seed 2026 \\-out frames",
                      }));
}

// Every option that --help lists has its entry under OPTIONS (in roff, a dash is "\-").
TEST(ManualPage, NamesEveryOptionOfTheUsage) {
  const std::string options = Section(ReadFile(kPage), "OPTIONS");
  std::set<std::string> listed;
  std::istringstream lines(VGUsage("veinglow"));
  const std::regex option(R"((?:^  |, )(--?[a-z0-9][a-z0-9-]*))");
  for (std::string line; std::getline(lines, line);) {
    for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m) listed.insert((*m)[1]);
  }
  EXPECT_GT(listed.size(), 20u);
  for (const std::string& name : listed) {
    std::string roff;
    for (char c : name) roff += c == '-' ? "\\-" : std::string(1, c);
    const std::regex entry("^\\.B .*" + std::regex_replace(roff, std::regex(R"(\\)"), R"(\\)") + "([ ,]|$)",
                           std::regex::multiline);
    EXPECT_TRUE(std::regex_search(options, entry)) << name;
  }
}

TEST(ManualPage, GroffReadsItWithoutAWarning) {
  if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is not installed";
  std::string out, err;
  ASSERT_EQ(VGRunProgram({"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", kPage}, &out, &err,
                         {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}, {"MANROFFSEQ", ""}}, 60),
            0)
      << err;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(out.empty());
}

}  // namespace
