// Memory per connection: the resident size that a network of 1000 or 4096 nodes adds over one of
// 10, spread over its connections. Each size runs in a process of its own, before anything else
// has grown the heap.
#include <cstdio>
#include <string>

#include "Figures.h"
#include "Networks.h"
#include "support/ProcessState.h"

namespace bench {
namespace {

void BytesPerConnectionAt(int numNodes, double target) {
  // The workers of a view are the same in both, so their stacks cancel out; one each keeps
  // the measurement quiet.
  StartedView small = MakeNetwork(10, false, false, 1, 1);
  const int64_t smallBytes = ResidentBytes();
  const int64_t smallConnections = ConnectionCount(*small);
  StartedView large = MakeNetwork(numNodes, false, false, 1, 1);
  const int64_t largeBytes = ResidentBytes();
  const int64_t connections = ConnectionCount(*large);
  const double perConnection = static_cast<double>(largeBytes - smallBytes) / static_cast<double>(connections);
  char extra[128];
  std::snprintf(extra, sizeof extra, "(%lld connections, %lld at 10 nodes)", static_cast<long long>(connections),
                static_cast<long long>(smallConnections));
  char bound[32];
  std::snprintf(bound, sizeof bound, "<= %.0f", target);
  PrintFigureAgainst("bytes_per_connection_" + std::to_string(numNodes), perConnection, perConnection <= target, bound,
                     extra, 1);
}

}  // namespace

void BytesPerConnection(benchmark::State& state) {
  for (auto _ : state) BytesPerConnectionAt(1000, 96.0);
}

void BytesPerConnection4096(benchmark::State& state) {
  for (auto _ : state) BytesPerConnectionAt(4096, 64.0);
}

}  // namespace bench
