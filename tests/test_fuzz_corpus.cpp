// Replays the committed fuzz corpus (fuzz/corpus/) through the same checks the fuzz targets
// make, so every input a fuzzer once found stays a regression test in every build.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/FuzzChecks.h"

namespace {
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every committed input of the target keeps the check's promises.
void ReplayCorpus(const std::string& target, const std::function<std::string(std::string_view)>& check) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VEINGLOW_SOURCE_DIR) / "fuzz" / "corpus" / target)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty()) << target;
  for (const auto& file : files) {
    EXPECT_EQ(check(ReadBytes(file)), "") << file;
  }
}

TEST(FuzzCorpus, SettingsFileInputsKeepTheReadersPromises) {
  char folder[] = "/tmp/veinglow-corpus-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string scratch = std::string(folder) + "/settings.ini";
  ReplayCorpus("settings_file", [&](std::string_view bytes) { return CheckSettingsFileInput(bytes, scratch); });
  fs::remove_all(folder);
}

TEST(FuzzCorpus, CommandLineInputsKeepTheParsersPromises) {
  ReplayCorpus("command_line", CheckCommandLineInput);
}
}  // namespace
