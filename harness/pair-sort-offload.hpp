// The odd-even transposition sort on an OpenACC device: the array stays on the device for the
// whole sort, each phase is one kernel, and an order-check kernel runs in every 16th sweep.
// Without a device the runtime runs the same loops on the host, where they vectorize.
#pragma once

#include <cstdint>

#include "element.hpp"

constexpr int kCheckPeriod = 16;  // sweeps from one order check to the next

struct OffloadCounts {
  int sweeps;  // sweeps made, each one even and one odd kernel
  int checks;  // order-check kernels run
};

// Sorts a[0..n) on the default device; returns the sweeps and checks made. The loop bodies are
// branch-free (min and max, a compare as 0 or 1), so the host versions vectorize; they keep
// element-wide loads, which the device needs for the odd phase's pairs at odd positions.
inline OffloadCounts pairSortOffload(Element* a, int n) {
  const int even = n / 2, odd = n > 0 ? (n - 1) / 2 : 0;
  OffloadCounts made{0, 0};
#pragma acc data copy(a[0 : n])
  {
    for (std::int32_t sweep = 0;; ++sweep) {
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < even; ++k) {
        const Element x = a[2 * k], y = a[2 * k + 1];
        a[2 * k] = x < y ? x : y;
        a[2 * k + 1] = x < y ? y : x;
      }
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < odd; ++k) {
        const Element x = a[2 * k + 1], y = a[2 * k + 2];
        a[2 * k + 1] = x < y ? x : y;
        a[2 * k + 2] = x < y ? y : x;
      }
      ++made.sweeps;
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;  // the reduction's private copies start at INT32_MIN
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n]) copy(disorder) \
    reduction(max : disorder)
        for (int i = 0; i < n - 1; ++i) {
          const std::int32_t d = a[i] > a[i + 1];
          disorder = disorder > d ? disorder : d;
        }
        ++made.checks;
        if (disorder == 0) break;
      }
    }
  }
  return made;
}
