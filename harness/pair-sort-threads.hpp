// The odd-even transposition sort with each phase on an OpenMP thread team: two parallel regions
// per sweep, the static schedule, and no synchronization besides the joins of the regions.
#pragma once

#include <cstdint>

#include "pair-kernels.hpp"

// One phase over the pairs (p[2k], p[2k+1]), k < pairs, on a thread team; every thread that
// exchanged in its block stores 1 into *flag once, with a relaxed atomic store.
inline void sharedFlagPhase(Element* p, int pairs, std::int8_t* flag) {
#pragma omp parallel default(none) shared(p, pairs, flag)
  {
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    if (changed != 0) {
#pragma omp atomic write relaxed
      *flag = 1;
    }
  }
}

// Sorts a[0..n) with a shared swap flag; returns the sweeps made.
inline int pairSortShared(Element* a, int n) {
  int sweeps = 0;
  std::int8_t swapped;
  do {
    swapped = 0;
    sharedFlagPhase(a, evenPairs(n), &swapped);
    sharedFlagPhase(a + 1, oddPairs(n), &swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}

// One phase on a thread team whose private flags start at -128, become 1 when the thread's block
// exchanged and fold into `flag` by maximum, once per thread (empty blocks included). The
// reduction sits on the region around the static loop so that a block is the same vectorized
// loop as in the shared-flag phase; on the loop itself the compiler mixes the 8-bit flag into
// every vector step, which makes a block about 1.6 times slower.
inline void reductionPhase(Element* p, int pairs, std::int8_t& flag) {
#pragma omp parallel default(none) shared(p, pairs) reduction(max : flag)
  {
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    if (changed != 0) flag = 1;
  }
}

// Sorts a[0..n) with a max-reduction on the swap flag; returns the sweeps made.
inline int pairSortReduction(Element* a, int n) {
  int sweeps = 0;
  std::int8_t swapped;
  do {
    swapped = 0;
    reductionPhase(a, evenPairs(n), swapped);
    reductionPhase(a + 1, oddPairs(n), swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}
