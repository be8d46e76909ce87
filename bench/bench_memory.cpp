// Memory per connection: the resident size that a network of 1000 nodes adds over one of 10,
// spread over its connections. Runs before anything else has grown the heap.
#include <cstdio>

#include "Figures.h"
#include "Networks.h"
#include "support/ProcessState.h"

namespace bench {

void BytesPerConnection(benchmark::State& state) {
  for (auto _ : state) {
    // The workers of a view are the same in both, so their stacks cancel out; one each keeps
    // the measurement quiet.
    StartedView small = MakeNetwork(10, false, false, 1, 1);
    const int64_t smallBytes = ResidentBytes();
    const int64_t smallConnections = ConnectionCount(*small);
    StartedView large = MakeNetwork(1000, false, false, 1, 1);
    const int64_t largeBytes = ResidentBytes();
    const int64_t connections = ConnectionCount(*large);
    const double perConnection = static_cast<double>(largeBytes - smallBytes) / static_cast<double>(connections);
    char extra[128];
    std::snprintf(extra, sizeof extra, "(%lld connections, %lld at 10 nodes)", static_cast<long long>(connections),
                  static_cast<long long>(smallConnections));
    PrintFigureAgainst("bytes_per_connection_1000", perConnection, perConnection <= 96.0, "<= 96", extra, 1);
  }
}

}  // namespace bench
