// EPCC-style timings of what a threaded pair sort's parallel region costs besides its kernel: an
// empty region, a region whose threads each store 1 into a shared 8-bit flag, and one whose
// threads each fold a private copy into it by the max-reduction. Used by the floor probe and the
// benchmarks, so that both measure the same constructs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "probe-time.hpp"

enum class RegionProbe { kEmpty, kFlagStore, kReductionFold };

// Runs `count` regions of `kind` at the current team size; the flag has a cache line of its own,
// as in the sorts.
template <RegionProbe kind>
void runRegions(int count, std::int8_t& flag) {
  for (int r = 0; r < count; ++r) {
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
}

// Seconds of one region of `kind` at the current team size: one region that starts the team (its
// threads' creation is no region's cost), a warm-up of up to `regions` regions, then `samples`
// samples of `regions` regions each. Where the warm-up shows that the samples would take more than
// `budgetS` (a machine so busy that every join waits for a descheduled thread), they take fewer
// regions each, at least one, so that the probe ends in about that time; the result says so, as
// such a probe timed the waits and not the regions.
template <RegionProbe kind>
ProbeTime probeRegion(int samples, int regions, double budgetS = 1e300) {
  using Clock = std::chrono::steady_clock;
  struct alignas(64) {
    std::int8_t value;
  } line{0};
  std::int8_t& flag = line.value;
  runRegions<kind>(1, flag);
  const auto warmUp = Clock::now();
  int warmed = 0;
  double warmS = 0;
  while (warmed < regions && warmS <= budgetS / (samples + 1)) {
    runRegions<kind>(1, flag);
    ++warmed;
    warmS = std::chrono::duration<double>(Clock::now() - warmUp).count();
  }
  const double perRegion = warmS / warmed;
  const bool shortened = perRegion * regions * samples > budgetS;
  if (shortened) regions = std::max(1, static_cast<int>(budgetS / (perRegion * samples)));
  std::vector<double> taken;
  for (int s = 0; s < samples; ++s) {
    const auto start = Clock::now();
    runRegions<kind>(regions, flag);
    taken.push_back(std::chrono::duration<double>(Clock::now() - start).count() / regions);
  }
  asm volatile("" : : "r"(flag) : "memory");
  ProbeTime found = summarize(taken);
  found.shortened = shortened;
  return found;
}
