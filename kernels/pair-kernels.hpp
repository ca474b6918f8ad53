// The pair sorts' phases and pair counts, the threaded sorts' flag line, and pairs-serial's sort
// with its sweeps counted for the tests, the work counts and the benchmarks: the lane wavefront or
// the tiled passes of the kernel target that runs (target/pair-lanes.hpp, target/pair-tiles.hpp),
// or sweeps of the phase kernels on a target without vectors.
#pragma once

#include <cstdint>

#include "cache-sizes.hpp"
#include "element.hpp"
#include "kernel-targets.hpp"
#include "pair-exchange.hpp"

// Pair counts of the two phases over n elements: (0,1), (2,3), ... and (1,2), (3,4), ...
constexpr int evenPairs(int n) { return n / 2; }
constexpr int oddPairs(int n) { return n > 0 ? (n - 1) / 2 : 0; }

// The swap flag of a threaded sort alone on a cache line: a struct of the line's size, as alignas on
// the flag itself would let the compiler put other locals of the frame behind it on the same line,
// where the regions read their arguments while threads fold or store into the flag.
struct alignas(64) FlagLine {
  std::int8_t flag;
};

// The even phase of a[0..n); true when it exchanged.
inline bool evenPhase(Element* a, int n) { return exchangePairs(a, evenPairs(n)) != 0; }

// The odd phase of a[0..n); never touches a[0] or a[n-1]; true when it exchanged.
inline bool oddPhase(Element* a, int n) { return exchangePairs(a + 1, oddPairs(n)) != 0; }

// Sorts a[0..n) in place by sweeps of the phase kernels until a sweep exchanges nothing; returns
// the sweeps. The threaded sorts do the same sweeps with the phases spread over a team.
inline int phaseSort(Element* a, int n) {
  int sweeps = 0;
  bool swapped;
  do {
    swapped = evenPhase(a, n);
    swapped |= oddPhase(a, n);
    ++sweeps;
  } while (swapped);
  return sweeps;
}

// Sorts a[0..n) by sweeps (even phase, odd phase) until a sweep exchanges nothing; returns the
// sweeps. Arrays whose lane rows fit the stack buffer and the level-1 cache of `level1` bytes run
// several sweeps per walk in the lane layout, larger ones many sweeps per pass in tiles that stay in
// that cache; a target without vectors runs the phase kernels. Tests give a smaller cache than the
// machine's to reach the tiles and the switch with small arrays.
inline int pairSortSerial(Element* a, int n, long level1) {
  const KernelTable& k = activeKernels();
  if (k.laneSort == nullptr) return phaseSort(a, n);
  return k.laneSort(a, n, level1);
}

// The same for the machine's level-1 cache.
inline int pairSortSerial(Element* a, int n) { return pairSortSerial(a, n, machineLevel1()); }
