// libFuzzer target: the engine's command line and XSCREENSAVER_WINDOW, from argument bytes to the
// options the engine runs with (see CheckCommandLineInput for how the bytes become arguments).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = CheckCommandLineInput({reinterpret_cast<const char*>(data), size});
  if (!broken.empty()) {
    std::fprintf(stderr, "command line: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
