// pairs-offload's sort, counting its sweeps and checks for the tests, the work counts and the
// benchmarks: the array stays on the device for the whole sort, each phase is one kernel, and an
// order-check kernel runs in sweeps 0, 16, 32, ... Without a device the runtime runs the kernels'
// host bodies, which call the chosen kernel target (docs/kernels.md, "Offloaded kernels").
#pragma once

#include <openacc.h>

#include <cstdint>

#include "element.hpp"
#include "order.hpp"
#include "pair-kernels.hpp"

constexpr int kCheckPeriod = 16;  // sweeps from one order check to the next

struct OffloadCounts {
  int sweeps;  // sweeps made, each one even and one odd kernel
  int checks;  // order-check kernels run
};

// Sorts a[0..n) on the default device; returns the sweeps and checks made. acc_on_device is spelt
// as the builtin, the only form GCC folds per compiled body; the device body moves elements one at
// a time, since odd-phase pairs are not word-aligned.
inline OffloadCounts pairSortOffload(Element* a, int n) {
  const int even = evenPairs(n), odd = oddPairs(n);
  OffloadCounts made{0, 0};
#pragma acc data copy(a[0 : n])
  {
    for (std::int32_t sweep = 0;; ++sweep) {
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n])
      if (__builtin_acc_on_device(acc_device_host)) {
        activeKernels().exchangePairsUncounted(a, even);
      } else {
#pragma acc loop gang vector
        for (int k = 0; k < even; ++k) {
          const Element x = a[2 * k], y = a[2 * k + 1];
          a[2 * k] = x < y ? x : y;
          a[2 * k + 1] = x < y ? y : x;
        }
      }
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n])
      if (__builtin_acc_on_device(acc_device_host)) {
        activeKernels().exchangePairsUncounted(a + 1, odd);
      } else {
#pragma acc loop gang vector
        for (int k = 0; k < odd; ++k) {
          const Element x = a[2 * k + 1], y = a[2 * k + 2];
          a[2 * k + 1] = x < y ? x : y;
          a[2 * k + 2] = x < y ? y : x;
        }
      }
      ++made.sweeps;
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;  // the reduction's private copies start at INT32_MIN
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n]) copy(disorder) reduction(max : disorder)
        if (__builtin_acc_on_device(acc_device_host)) {
          disorder = firstDisorder(a, n) < n;
        } else {
#pragma acc loop gang vector reduction(max : disorder)
          for (int i = 0; i < n - 1; ++i) {
            const std::int32_t d = a[i] > a[i + 1];
            disorder = disorder > d ? disorder : d;
          }
        }
        ++made.checks;
        if (disorder == 0) break;
      }
    }
  }
  return made;
}
