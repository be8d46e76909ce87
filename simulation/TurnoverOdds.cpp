#include "simulation/TurnoverOdds.h"

namespace {
// The spread of the odds between the resting value and a certain event.
constexpr float kOddsSpread = 45.0f;
}  // namespace

int32_t ComputeBirthOdds(int32_t liveCount, int32_t optimalCount) {
  if (liveCount >= optimalCount) return kTurnoverRestingOdds;
  // Here 0 <= L < O, so O is positive. Single precision: the quotient first, then the product.
  const float fill = static_cast<float>(liveCount) / static_cast<float>(optimalCount);
  return 1 + static_cast<int32_t>(fill * kOddsSpread);
}

int32_t ComputeCondemnationOdds(int32_t liveCount, int32_t optimalCount) {
  if (liveCount <= optimalCount) return kTurnoverRestingOdds;
  // 2 × O − L in 64 bits: an absurd optimum (near the 32-bit limits) cannot overflow it. For any
  // sensible optimum the value is the same as in 32 bits.
  const int64_t numerator = 2 * static_cast<int64_t>(optimalCount) - static_cast<int64_t>(liveCount);
  // An optimum of 0 makes f minus infinity (so n = 1), which floating point keeps defined.
  const float f = static_cast<float>(numerator) / static_cast<float>(optimalCount);
  if (f < 0.0f) return 1;
  return 1 + static_cast<int32_t>(f * kOddsSpread);
}
