// The odd-even transposition sort with each phase on an OpenMP thread team, as pairs-shared and
// pairs-reduction run it, counting its sweeps for the tests, the work counts and the benchmarks:
// two parallel regions per sweep, each thread on its static block with the kernel target's phase
// kernel, and no synchronization besides the joins of the regions.
#pragma once

#include <omp.h>

#include <cstdint>

#include "block-split.hpp"
#include "kernel-targets.hpp"
#include "pair-kernels.hpp"

// Sorts a[0..n) with a shared swap flag that each thread which exchanged stores 1 into; returns
// the sweeps made.
inline int pairSortShared(Element* a, int n) {
  const KernelTable& k = activeKernels();
  const int even = evenPairs(n), odd = oddPairs(n);
  int sweeps = 0;
  FlagLine line;
  std::int8_t& swapped = line.flag;
  do {
    swapped = 0;
#pragma omp parallel default(none) shared(a, k, even, swapped)
    {
      const Block b = staticBlock(even, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(a + 2 * b.first, b.count)) {
#pragma omp atomic write relaxed
        swapped = 1;
      }
    }
#pragma omp parallel default(none) shared(a, k, odd, swapped)
    {
      const Block b = staticBlock(odd, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(a + 1 + 2 * b.first, b.count)) {
#pragma omp atomic write relaxed
        swapped = 1;
      }
    }
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}

// Sorts a[0..n) with a max-reduction of the threads' private flags into the swap flag; returns the
// sweeps made.
inline int pairSortReduction(Element* a, int n) {
  const KernelTable& k = activeKernels();
  const int even = evenPairs(n), odd = oddPairs(n);
  int sweeps = 0;
  FlagLine line;
  std::int8_t& swapped = line.flag;
  do {
    swapped = 0;
#pragma omp parallel default(none) shared(a, k, even) reduction(max : swapped)
    {
      const Block b = staticBlock(even, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(a + 2 * b.first, b.count)) swapped = 1;
    }
#pragma omp parallel default(none) shared(a, k, odd) reduction(max : swapped)
    {
      const Block b = staticBlock(odd, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(a + 1 + 2 * b.first, b.count)) swapped = 1;
    }
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}
