// The machine's streaming read bandwidth: one thread per processor, each reading a large buffer of
// its own from end to end, all at once.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

struct StreamBandwidth {
  std::vector<double> gbps;  // one a round: bytes every thread read over the round's wall time
  int threads = 0;
  size_t bytesPerThread = 0;
  int sweeps = 0;  // times each thread reads its buffer in a round
};

// Each of `threads` threads fills a buffer of `bytesPerThread` bytes of its own (so its pages lie
// where it runs), then, in each of `rounds` rounds, all start together and each sums its buffer
// `sweeps` times; a round lasts from the common start to the last thread's end.
StreamBandwidth MeasureStreamBandwidth(int threads, size_t bytesPerThread, int sweeps, int rounds);

}  // namespace bench
