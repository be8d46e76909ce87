// labels: serial
// scripts/package builds the same package from the same tree wherever the tree lies: two copies
// of this tree in folders of different names and lengths give .deb files of the same bytes,
// whose program holds neither folder's path. Each copy builds Release from scratch (about a
// minute each; the two run side by side, each with half the build jobs), so the test runs alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

const fs::path kTop = fs::path(VEINGLOW_TEST_SOURCE_DIR).parent_path();

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of the tree as a fresh clone has them: git's list of the files it tracks or would
// (build folders and the like are ignored), or, outside a checkout, everything but build*/.
std::vector<fs::path> TreeFiles() {
  std::vector<fs::path> files;
  std::string out;
  if (fs::exists(kTop / ".git") &&
      VGRunProgram({"/usr/bin/git", "-C", kTop, "ls-files", "-z", "--cached", "--others", "--exclude-standard"}, &out,
                   nullptr) == 0) {
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
      files.push_back(out.substr(start, end - start));
    }
    return files;
  }
  for (auto it = fs::recursive_directory_iterator(kTop); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), kTop);
    if (it.depth() == 0 && relative.string().rfind("build", 0) == 0) {
      it.disable_recursion_pending();
    } else if (!it->is_directory()) {
      files.push_back(relative);
    }
  }
  return files;
}

void CopyTree(const fs::path& to) {
  for (const fs::path& file : TreeFiles()) {
    const fs::path from = kTop / file;
    if (!fs::exists(fs::symlink_status(from))) continue;  // removed, not yet committed
    fs::create_directories((to / file).parent_path());
    fs::copy(from, to / file, fs::copy_options::copy_symlinks);
  }
}

TEST(ReproduciblePackage, TwoCopiesInOtherFoldersGiveTheSamePackage) {
#ifdef VEINGLOW_SANITIZED
  GTEST_SKIP() << "the package is built without sanitizers; the plain build's run of this test covers it";
#endif
  char pattern[] = "/tmp/veinglow-reproducible-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const std::vector<fs::path> trees = {folder / "a", folder / "second-tree-in-a-longer-folder"};
  const char* jobsSetting = std::getenv("VEINGLOW_JOBS");
  const unsigned jobs = jobsSetting != nullptr ? std::max(1, std::atoi(jobsSetting))
                                               : std::max(1u, std::thread::hardware_concurrency());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<VGChildProcess>> builds;
  for (const fs::path& tree : trees) {
    CopyTree(tree);
    fs::create_directories(tree / "out");
    builds.push_back(std::make_unique<VGChildProcess>(
        std::vector<std::string>{tree / "scripts/package", "-o", tree / "out"},
        std::map<std::string, std::optional<std::string>>{{"VEINGLOW_JOBS", std::to_string(std::max(1u, jobs / 2))},
                                                          {"SOURCE_DATE_EPOCH", std::nullopt}}));
  }
  std::vector<std::string> debs;
  for (size_t i = 0; i < builds.size(); ++i) {
    ASSERT_EQ(builds[i]->waitFor(1200), 0) << builds[i]->errors();
    std::string deb = builds[i]->output();
    if (!deb.empty() && deb.back() == '\n') deb.pop_back();
    ASSERT_EQ(fs::path(deb).parent_path(), trees[i] / "out") << deb;
    debs.push_back(deb);
  }
  std::printf("two package builds side by side, %u jobs each: %.0f s\n", std::max(1u, jobs / 2),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

  std::vector<std::string> programs;
  for (size_t i = 0; i < debs.size(); ++i) {
    const fs::path unpacked = folder / ("unpacked-" + std::to_string(i));
    ASSERT_EQ(VGRunProgram({"/usr/bin/dpkg-deb", "-x", debs[i], unpacked}, nullptr, nullptr), 0);
    programs.push_back(ReadFile(unpacked / "usr/bin/veinglow"));
    ASSERT_GT(programs.back().size(), 100000u);
    for (const fs::path& tree : trees) {
      EXPECT_EQ(programs.back().find(tree.string()), std::string::npos) << "the program holds " << tree;
    }
  }
  EXPECT_TRUE(programs[0] == programs[1]) << "the two programs differ";
  // The rest of the package too: every file, every time in the archives, the control file.
  EXPECT_TRUE(ReadFile(debs[0]) == ReadFile(debs[1])) << "the two packages differ (diffoscope can tell where)";
  fs::remove_all(folder);
}

}  // namespace
