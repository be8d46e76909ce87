// Replays the committed fuzz corpus (fuzz/corpus/) through the same checks the fuzz targets
// make, so every input a fuzzer once found stays a regression test in every build.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/FuzzChecks.h"

namespace {
namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VEINGLOW_SOURCE_DIR) / "fuzz" / "corpus" / target)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(FuzzCorpus, SettingsFileInputsKeepTheReadersPromises) {
  char folder[] = "/tmp/veinglow-corpus-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string scratch = std::string(folder) + "/settings.ini";
  auto files = CorpusFiles("settings_file");
  EXPECT_FALSE(files.empty());
  for (const auto& file : files) {
    EXPECT_EQ(CheckSettingsFileInput(ReadBytes(file), scratch), "") << file;
  }
  fs::remove_all(folder);
}
}  // namespace
