// The textbook loop of the offloaded pair sort: pairs-offload's data region, kernels and directives
// with the plain if-swap bodies a student writes and an if in the order check, one body for host and
// device, kept beside the other textbook loops (textbook.hpp). Compiled with OpenACC
// (bench/offload-bench.cpp); its constructs are held to the program's (tests/check-constructs.py).
#pragma once

#include <cstdint>

#include "element.hpp"

// The textbook version's sweeps from one order check to the next.
// pairs-offload's check period (tests/check-constructs.py)
constexpr int kCheckPeriod = 16;

// What the offloaded sorts count: sweeps, each one even and one odd kernel, and order checks.
struct OffloadCounts {
  int sweeps;
  int checks;
  bool operator==(const OffloadCounts&) const = default;
};

// The textbook pairs-offload: the program's region and kernels with if-swap bodies and an
// if in the check, one body for host and device; returns the sweeps and checks made.
inline OffloadCounts textbookPairSortOffload(Element* a, int n) {
  const int even = n / 2, odd = n > 0 ? (n - 1) / 2 : 0;
  OffloadCounts made{0, 0};
  // pairs-offload's kernels (tests/check-constructs.py)
#pragma acc data copy(a[0 : n])
  {
    for (std::int32_t sweep = 0;; ++sweep) {
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < even; ++k) {
        if (a[2 * k] > a[2 * k + 1]) {
          const Element t = a[2 * k];
          a[2 * k] = a[2 * k + 1];
          a[2 * k + 1] = t;
        }
      }
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < odd; ++k) {
        if (a[2 * k + 1] > a[2 * k + 2]) {
          const Element t = a[2 * k + 1];
          a[2 * k + 1] = a[2 * k + 2];
          a[2 * k + 2] = t;
        }
      }
      ++made.sweeps;
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n]) copy(disorder) \
    reduction(max : disorder)
        for (int i = 0; i < n - 1; ++i) {
          if (a[i] > a[i + 1]) disorder = 1;
        }
        ++made.checks;
        if (disorder == 0) break;
      }
    }
  }
  return made;
}
