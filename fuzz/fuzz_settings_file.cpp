// libFuzzer target: the saved settings file, from its bytes to the values the view reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/FuzzChecks.h"

namespace {
// One scratch file per fuzzing process, in a private folder removed at exit; in memory where
// the machine offers it, since every input is written there once.
const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/veinglow-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const char* folder = pattern.c_str();
    static std::string kept = folder;
    std::atexit([] {
      unlink((kept + "/settings.ini").c_str());
      rmdir(kept.c_str());
    });
    return kept + "/settings.ini";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = CheckSettingsFileInput({reinterpret_cast<const char*>(data), size}, ScratchPath());
  if (!broken.empty()) {
    std::fprintf(stderr, "settings file: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
