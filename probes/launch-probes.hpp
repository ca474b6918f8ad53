// EPCC-style timings of what one kernel launch of the offloaded pair sort costs besides its work:
// an empty kernel with the phase kernels' clauses, and one order check's flag round trip (the flag
// copied in and out around a max-reduction). The launch probe and offload-bench both take these;
// the kernels' clauses are held to the program's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "element.hpp"
#include "probe-time.hpp"

enum class LaunchProbe { kEmpty, kFlagRoundTrip };

// Seconds of one launch of `kind` on the default device with a[0..n) present: a warm-up sample,
// then `samples` samples of `launches` launches each. The kernels keep the program's clauses
// around a loop without iterations, so that the runtime gives them the same gangs and vector lanes.
template <LaunchProbe kind>
ProbeTime probeLaunch(Element* a, int n, int samples, int launches) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> taken;
  std::int32_t flag = 0;
  const int none = 0;
#pragma acc data copy(a[0 : n])
  for (int s = 0; s <= samples; ++s) {
    const auto start = Clock::now();
    for (int r = 0; r < launches; ++r) {
      if constexpr (kind == LaunchProbe::kEmpty) {
        // pairs-offload's kernels (tests/check-constructs.py)
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
        for (int k = 0; k < none; ++k) a[k] = 0;
      } else {
        flag = 0;
        // pairs-offload's kernels (tests/check-constructs.py)
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n]) copy(flag) \
    reduction(max : flag)
        for (int k = 0; k < none; ++k) flag = 1;
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (s > 0) taken.push_back(elapsed / launches);
  }
  asm volatile("" : : "r"(flag) : "memory");
  return summarize(taken);
}
