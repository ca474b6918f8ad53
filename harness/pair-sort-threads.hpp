// The odd-even transposition sort with each phase on an OpenMP thread team: two parallel regions
// per sweep, the static schedule, and no synchronization besides the joins of the regions.
#pragma once

#include <cstdint>

#include "pair-kernels.hpp"

// The address of the last element of this thread's block in the team's previous phase, 0 before
// the first. The static schedule gives a thread the same pairs in every phase of a sweep (the odd
// phase one element on), so this is also, within a line, where its next block ends.
inline std::uintptr_t& previousBlockEnd() {
  static std::uintptr_t end = 0;
#pragma omp threadprivate(end)
  return end;
}

// Starts fetching for writing the two cache lines that end this thread's block. The neighbouring
// thread wrote them in the previous phase; fetched on demand they would miss at the very end of
// the block, just before the join, where nothing else overlaps the miss. A prefetch never faults,
// so a stale address (another array, another team) costs one useless fetch at most.
inline void prefetchBlockEnd() {
  const std::uintptr_t end = previousBlockEnd();
  if (end == 0) return;
  __builtin_prefetch(reinterpret_cast<const void*>(end), 1, 3);
  __builtin_prefetch(reinterpret_cast<const void*>(end - 64), 1, 3);
}

// Records where this thread's block of the phase ended (`last` is its last pair, null if none).
inline void recordBlockEnd(const Element* last) {
  previousBlockEnd() = last == nullptr ? 0 : reinterpret_cast<std::uintptr_t>(last + 1);
}

// One phase over the pairs (p[2k], p[2k+1]), k < pairs, on a thread team; every thread that
// exchanged in its block stores 1 into *flag once, with a relaxed atomic store.
inline void sharedFlagPhase(Element* p, int pairs, std::int8_t* flag) {
#pragma omp parallel default(none) shared(p, pairs, flag)
  {
    prefetchBlockEnd();
    std::uint32_t changed = 0;
    const Element* last = nullptr;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) {
      changed |= exchangePair(p + 2 * k);
      last = p + 2 * k;
    }
    recordBlockEnd(last);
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
    prefetchBlockEnd();
    std::uint32_t changed = 0;
    const Element* last = nullptr;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) {
      changed |= exchangePair(p + 2 * k);
      last = p + 2 * k;
    }
    recordBlockEnd(last);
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
