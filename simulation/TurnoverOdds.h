// The odds of node turnover: a node is born, or may be condemned, in a tick when RandomInt(n)
// gives 0, so the chance per tick is 1 / n. Both rules steer the live count L towards the
// optimum O and mirror each other around it.
#pragma once

#include <cstdint>

// The rarest odds: used at and beyond the optimum, where nothing should happen often.
constexpr int32_t kTurnoverRestingOdds = 46;

// n for a birth: 46 at or above the optimum, otherwise 1 + trunc((L / O) × 45) in single
// precision, so the emptier the network the likelier a birth (every tick below O / 45).
int32_t ComputeBirthOdds(int32_t liveCount, int32_t optimalCount);

// n for a random condemnation: 46 at or below the optimum; above it f = (2 × O − L) / O in
// single precision, n = 1 when f < 0, otherwise 1 + trunc(f × 45), so a condemnation in every
// tick from twice the optimum on.
int32_t ComputeCondemnationOdds(int32_t liveCount, int32_t optimalCount);
