// The pair sorts' phases and pair counts, the threaded sorts' flag line, and pairs-serial's sort
// with its sweeps counted for the tests, the work counts and the benchmarks: the program's loop over
// the batches of sweeps of the kernel target that runs (lane walks or tiled passes,
// target/pair-lanes.hpp, target/pair-tiles.hpp), or sweeps of the phase kernels on a target without
// vectors.
#pragma once

#include <bit>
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

// Runs batches of sweeps in `layout` until a batch has a sweep that exchanges nothing, and copies
// the layout back into a[0..n); returns the sweeps, counting that quiet one.
inline int sweepsUntilQuiet(const KernelTable& k, PairLayout& layout, Element* a, int n) {
  int sweeps = 0;
  for (;;) {
    const int busy = std::countr_one(k.sweepBatch(layout));  // sweeps before the batch's first quiet one
    if (busy < layout.batchSweeps) {
      sweeps += busy + 1;
      break;
    }
    sweeps += layout.batchSweeps;
  }
  k.leaveLayout(layout, a, n);
  return sweeps;
}

// pairs-serial's sort with its sweeps counted: sorts a[0..n) by sweeps (even phase, odd phase)
// until a sweep exchanges nothing; returns the sweeps. Arrays whose lane rows fit the stack buffer
// and the level-1 cache of `level1` bytes run several sweeps per walk in the lane layout, larger
// ones many sweeps per pass in tiles that stay in that cache; a target without vectors runs the
// phase kernels. Tests give a smaller cache than the machine's to reach the tiles and the switch
// with small arrays.
inline int pairSortSerial(Element* a, int n, long level1) {
  const KernelTable& k = activeKernels();
  if (k.sweepBatch == nullptr) return phaseSort(a, n);
  PairStackRows stack;  // left unset: the layout writes every row it reads
  PairLayout layout = k.laneWalkFits(n, level1) ? k.enterLanes(a, n, &stack)
                                                : k.enterTiles(a, n, k.tileStripRows(level1), &stack);
  return sweepsUntilQuiet(k, layout, a, n);
}

// The same for the machine's level-1 cache.
inline int pairSortSerial(Element* a, int n) { return pairSortSerial(a, n, machineLevel1()); }

// The tiled passes alone, in strips of stripRows steps, in a heap buffer; returns the sweeps. Needs
// a target with vectors.
inline int tileSortSerial(Element* a, int n, int stripRows) {
  const KernelTable& k = activeKernels();
  PairLayout layout = k.enterTiles(a, n, stripRows, nullptr);
  return sweepsUntilQuiet(k, layout, a, n);
}
