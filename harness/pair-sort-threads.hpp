// The odd-even transposition sort with each phase on an OpenMP thread team: two parallel regions
// per sweep, the static schedule, and no synchronization besides the joins of the regions. The
// regions are those of the kernel target that runs (pair-team-phases.hpp).
#pragma once

#include <cstdint>

#include "kernel-targets.hpp"
#include "pair-kernels.hpp"

// Sorts a[0..n) with a shared swap flag; returns the sweeps made.
inline int pairSortShared(Element* a, int n) {
  const TeamPhaseTable& team = activeTeamPhases();
  int sweeps = 0;
  std::int8_t swapped;
  do {
    swapped = 0;
    team.sharedFlagPhase(a, evenPairs(n), &swapped);
    team.sharedFlagPhase(a + 1, oddPairs(n), &swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}

// Sorts a[0..n) with a max-reduction on the swap flag; returns the sweeps made.
inline int pairSortReduction(Element* a, int n) {
  const TeamPhaseTable& team = activeTeamPhases();
  int sweeps = 0;
  std::int8_t swapped;
  do {
    swapped = 0;
    team.reductionPhase(a, evenPairs(n), swapped);
    team.reductionPhase(a + 1, oddPairs(n), swapped);
    ++sweeps;
  } while (swapped != 0);
  return sweeps;
}
