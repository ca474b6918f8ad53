// EPCC-style timings of what a threaded pair sort's parallel region costs besides its kernel: an
// empty region, a region whose threads each store 1 into a shared 8-bit flag, and one whose
// threads each fold a private copy into it by the max-reduction. Used by the floor probe and the
// benchmarks, so that both measure the same constructs.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "probe-time.hpp"

enum class RegionProbe { kEmpty, kFlagStore, kReductionFold };

// Seconds of one region of `kind` at the current team size: a warm-up sample, then `samples`
// samples of `regions` regions each. The flag has a cache line of its own, as in the sorts.
template <RegionProbe kind>
ProbeTime probeRegion(int samples, int regions) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> taken;
  struct alignas(64) {
    std::int8_t value;
  } line{0};
  std::int8_t& flag = line.value;
  for (int s = 0; s <= samples; ++s) {
    const auto start = Clock::now();
    for (int r = 0; r < regions; ++r) {
      if constexpr (kind == RegionProbe::kEmpty) {
#pragma omp parallel
        asm volatile("" ::: "memory");
      } else if constexpr (kind == RegionProbe::kFlagStore) {
#pragma omp parallel default(none) shared(flag)
        {
#pragma omp atomic write relaxed
          flag = 1;
        }
      } else {
        flag = 0;
#pragma omp parallel default(none) reduction(max : flag)
        flag = 1;
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (s > 0) taken.push_back(elapsed / regions);
  }
  asm volatile("" : : "r"(flag) : "memory");
  return summarize(taken);
}
