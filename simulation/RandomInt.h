// The simulation's random numbers, all from the process-wide random() (never seeded here).
#pragma once

#include <cstdint>

// An integer from 0 to n - 1 from one random() draw, computed in single precision; n >= 1.
// Counts up to 2^24 are exact in single precision, which keeps the result below n; the
// simulation's counts (nodes, connections of a node, 60) stay far below that.
int32_t RandomInt(int32_t n);

// What RandomInt(n) gives when random() draws r (0 to 2147483647). The single-precision rounding
// can give n itself, which is folded onto 0. Separate so that the rounding can be checked at
// chosen draws.
int32_t RandomIntFromDraw(long r, int32_t n);

// random() / 2147483647.0: a fraction from 0 to 1, both ends possible.
double RandomFraction();
