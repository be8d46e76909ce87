/*
 * Times how fast several threads together can sum memory that each has allocated and filled
 * itself. MeasureStreamBandwidth starts the threads once and leads them through the rounds with
 * two barriers, while Sum picks the AVX2 or the plain loop for the processor at hand. Each thread
 * adds its total to a shared sink at the end, after the last timed round.
 */
#include "Stream.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bench {
namespace {

// The sums go somewhere, so that no read is left out.
std::atomic<uint64_t> gSink{0};

// Four separate sums, so an addition needn't wait for the one just before it. Up to three words
// left over at the end are not read.
uint64_t SumPlain(const uint64_t* data, size_t count) {
  uint64_t a = 0, b = 0, c = 0, d = 0;
  for (size_t k = 0; k + 4 <= count; k += 4) {
    a += data[k];
    b += data[k + 1];
    c += data[k + 2];
    d += data[k + 3];
  }
  return a + b + c + d;
}

#if defined(__x86_64__)
// 32-byte loads, four streams of sums, as wide as the route search reads its rows.
__attribute__((target("avx2"))) uint64_t SumAvx2(const uint64_t* data, size_t count) {
  const __m256i* p = reinterpret_cast<const __m256i*>(data);
  const size_t blocks = count / 4;
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  size_t k = 0;
  for (; k + 4 <= blocks; k += 4) {
    // The aligned load needs data on a 32-byte boundary, which the 64-byte allocation below gives.
    a = _mm256_add_epi64(a, _mm256_load_si256(p + k));
    b = _mm256_add_epi64(b, _mm256_load_si256(p + k + 1));
    c = _mm256_add_epi64(c, _mm256_load_si256(p + k + 2));
    d = _mm256_add_epi64(d, _mm256_load_si256(p + k + 3));
  }
  const __m256i s = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
const bool kStreamAvx2 = __builtin_cpu_supports("avx2");
#endif

uint64_t Sum(const uint64_t* data, size_t count) {
#if defined(__x86_64__)
  if (kStreamAvx2) return SumAvx2(data, count);
#endif
  return SumPlain(data, count);
}

// Memory from aligned_alloc must go back through free, not the delete that unique_ptr would use by
// default.
struct FreeAligned {
  void operator()(uint64_t* p) const { std::free(p); }
};

}  // namespace

StreamBandwidth MeasureStreamBandwidth(int threads, size_t bytesPerThread, int sweeps, int rounds) {
  StreamBandwidth result;
  result.threads = threads;
  // Rounded down to whole passes of the AVX2 loop, 16 words or 128 bytes each, so that every
  // counted byte is read: 1000 becomes 896, seven passes. It also keeps the size a multiple of the
  // 64-byte alignment asked of aligned_alloc.
  result.bytesPerThread = bytesPerThread - bytesPerThread % 128;
  result.sweeps = sweeps;
  const size_t count = result.bytesPerThread / sizeof(uint64_t);
  using Clock = std::chrono::steady_clock;
  Clock::time_point start, end;
  // The main thread takes part in both barriers: it reads the clock once all are ready, and once
  // all are done.
  std::barrier ready(threads + 1), done(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::unique_ptr<uint64_t, FreeAligned> buffer(
          static_cast<uint64_t*>(std::aligned_alloc(64, count * sizeof(uint64_t))));
      // Filled before the first barrier, so neither this nor the allocation falls into a timed
      // round.
      for (size_t k = 0; k < count; ++k) buffer.get()[k] = k * 2654435761u + static_cast<uint64_t>(t);
      uint64_t sum = 0;
      for (int r = 0; r < rounds; ++r) {
        ready.arrive_and_wait();
        for (int s = 0; s < sweeps; ++s) sum += Sum(buffer.get(), count);
        done.arrive_and_wait();
      }
      gSink.fetch_add(sum, std::memory_order_relaxed);
    });
  }
  for (int r = 0; r < rounds; ++r) {
    ready.arrive_and_wait();
    start = Clock::now();
    // Opens only when the slowest thread has arrived, so the round's time includes waiting for it.
    done.arrive_and_wait();
    end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double bytes = static_cast<double>(result.bytesPerThread) * sweeps * threads;
    // Decimal gigabytes: 2 threads sweeping 1,280,000,000 bytes 5 times in 0.5 s give 25.6.
    result.gbps.push_back(bytes / seconds / 1e9);
  }
  for (std::thread& thread : pool) thread.join();
  return result;
}

}  // namespace bench
