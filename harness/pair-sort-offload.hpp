// The odd-even transposition sort on an OpenACC device: the array stays on the device for the
// whole sort, each phase is one kernel, and an order-check kernel runs in every 16th sweep.
// Without a device the runtime runs the kernels' host versions, which use the host's own kernels.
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

// Sorts a[0..n) on the default device; returns the sweeps and checks made. Each kernel holds a
// device body and a host body, and GCC folds acc_on_device as it compiles the kernel for each
// target, so each target keeps one; it folds only the builtin, which -std=c++20 declares under
// its __builtin_ name alone. The device body keeps element-wide loads and stores, as the
// odd phase's pairs sit at odd element positions, where a GPU cannot load them as one word; the
// host body is the phase kernel of the chosen kernel target, a pair as one 32-bit word, which
// x86-64 may load at any address, looked up in the kernel table once per launch (a call that the
// device code drops with the host body), and the host check stops at the first pair out of order.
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
