// The simulation's random numbers, all from the process-wide random() (never seeded here).
#pragma once

#include <cstdint>

// An integer from 0 to n - 1 from one random() draw, computed in single precision; n >= 1.
int32_t RandomInt(int32_t n);

// random() / 2147483647.0: a fraction from 0 to 1, both ends possible.
double RandomFraction();
