// The range of the tick rate, shared by the setting the view reads and the command line that
// overrides it: 0 is no limit, and beyond 100000 ticks a second no network runs anyway.
#pragma once

constexpr long long kMaxTickRate = 100000;
