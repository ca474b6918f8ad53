// The odd-even transposition sort with each phase on an OpenMP thread team: two parallel regions
// per sweep, the static schedule, and no synchronization besides the joins of the regions. The
// regions are those of the kernel target that runs (pair-team-phases.hpp).
#pragma once

#include <cstdint>

#include "kernel-targets.hpp"
#include "pair-kernels.hpp"

// The swap flag alone on a cache line: a struct of the line's size, as alignas on the flag itself
// would let the compiler put other locals of the frame behind it on the same line.
struct alignas(64) FlagLine {
  std::int8_t flag;
};

// Sorts a[0..n) with a shared swap flag; returns the sweeps made. The flag has a cache line of its
// own, away from the block through which the regions receive their arguments (see below).
inline int pairSortShared(Element* a, int n) {
  const TeamPhaseTable& team = activeTeamPhases();
  int sweeps = 0;
  FlagLine line;
  std::int8_t& swapped = line.flag;
  do {
    swapped = 0;
    team.sharedFlagPhase(a, evenPairs(n), &swapped);
    team.sharedFlagPhase(a + 1, oddPairs(n), &swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}

// Sorts a[0..n) with a max-reduction on the swap flag; returns the sweeps made. The flag has a
// cache line of its own: the block through which a region receives p, pairs and the flag's address
// lies on the stack just below (inlined, the compiler put it on the flag's very line), and each
// thread reads the flag's address from it again after its phase loop, so every fold's
// `lock cmpxchg` could take the line from the threads about to read it: one transfer more per
// thread on the way to the join.
inline int pairSortReduction(Element* a, int n) {
  const TeamPhaseTable& team = activeTeamPhases();
  int sweeps = 0;
  FlagLine line;
  std::int8_t& swapped = line.flag;
  do {
    swapped = 0;
    team.reductionPhase(a, evenPairs(n), swapped);
    team.reductionPhase(a + 1, oddPairs(n), swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}
