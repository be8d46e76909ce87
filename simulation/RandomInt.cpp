#include "simulation/RandomInt.h"

#include <cstdlib>

namespace {
// 2^-31: scaling a draw by it is exact, so only the conversion to single precision rounds.
constexpr float kTwoToMinus31 = 4.656612873077393e-10f;
}  // namespace

int32_t RandomIntFromDraw(long r, int32_t n) {
  float u = static_cast<float>(r) * kTwoToMinus31;
  float scaled = u * static_cast<float>(n);
  int32_t k = static_cast<int32_t>(scaled);
  return k == n ? 0 : k;
}

int32_t RandomInt(int32_t n) {
  return RandomIntFromDraw(random(), n);
}

double RandomFraction() {
  return static_cast<double>(random()) / 2147483647.0;
}
