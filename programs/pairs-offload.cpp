// pairs-offload: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) as
// OpenACC kernels that keep A on the device, with an order check in sweeps 0, 16, 32, ... (on the
// host when there is no device).
#include <openacc.h>

#include <cstdint>

#include "fill.hpp"
#include "kernel-targets.hpp"
#include "order.hpp"
#include "pair-kernels.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
alignas(64) Element A[N];  // on a cache line, so that no vector load of the kernels splits one
constexpr int kEvenPairs = evenPairs(N), kOddPairs = oddPairs(N);
constexpr int kCheckPeriod = 16;  // sweeps from one order check to the next

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

// 1 when some adjacent pair of A is out of order, 0 when A is non-decreasing; main does not call it.
int checkArray() { return isNonDecreasing(A, N) ? 0 : 1; }

// Sorts A on the default device inside one data region: kernel E (even phase) and kernel O (odd
// phase) in every sweep, and kernel C, the order check, in sweeps 0, 16, 32, ...; the sort ends at
// the first check that finds A in order. Each kernel has a device body, which moves elements one at
// a time (odd-phase pairs are not word-aligned), and a host body for a run without a device: the
// kernel target's phase kernel, or its order test, which stops at the first disorder (docs/kernels.md).
void PairSort() {
#pragma acc data copy(A[0 : N])
  {
    for (std::int32_t sweep = 0;; ++sweep) {
#pragma acc parallel num_workers(1) vector_length(32) present(A[0 : N])
      if (__builtin_acc_on_device(acc_device_host)) {
        activeKernels().exchangePairsUncounted(A, kEvenPairs);
      } else {
#pragma acc loop gang vector
        for (int k = 0; k < kEvenPairs; ++k) {
          const Element x = A[2 * k], y = A[2 * k + 1];
          A[2 * k] = x < y ? x : y;
          A[2 * k + 1] = x < y ? y : x;
        }
      }
#pragma acc parallel num_workers(1) vector_length(32) present(A[0 : N])
      if (__builtin_acc_on_device(acc_device_host)) {
        activeKernels().exchangePairsUncounted(A + 1, kOddPairs);
      } else {
#pragma acc loop gang vector
        for (int k = 0; k < kOddPairs; ++k) {
          const Element x = A[2 * k + 1], y = A[2 * k + 2];
          A[2 * k + 1] = x < y ? x : y;
          A[2 * k + 2] = x < y ? y : x;
        }
      }
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;  // the reduction's private copies start at INT32_MIN
#pragma acc parallel num_workers(1) vector_length(32) present(A[0 : N]) copy(disorder) reduction(max : disorder)
        if (__builtin_acc_on_device(acc_device_host)) {
          disorder = activeKernels().firstDisorder(A, N) < N;
        } else {
#pragma acc loop gang vector reduction(max : disorder)
          for (int i = 0; i < N - 1; ++i) {
            const std::int32_t d = A[i] > A[i + 1];
            disorder = disorder > d ? disorder : d;
          }
        }
        if (disorder == 0) break;
      }
    }
  }
}

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
