// Networks for the benchmarks, built by the same scenario code the tests use, and the one way
// the benchmarks change a running view's number of routing workers.
#pragma once

#include <cstdint>

#include "support/Scenario.h"

namespace bench {

// A started, seeded view of n nodes with the given number of workers (never more than the
// nodes' slots).
StartedView MakeNetwork(int32_t numNodes, bool turnover, bool death, int32_t workers, unsigned seed);

// Ends the view's workers and starts `workers` new ones, numbered afresh; the network stays.
void SetWorkers(VeinGlowView& view, int32_t workers);

// Connections of the complete graph over the view's live and condemned nodes.
int64_t ConnectionCount(VeinGlowView& view);

}  // namespace bench
