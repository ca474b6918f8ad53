// What the pair programs include beside the kernel table: the phases' pair counts, the threaded
// sorts' flag line and the level-1 cache size by which pairs-serial picks its layout; and for the
// tests and benchmarks the phase kernel's word form with its two phases (evenPhase, oddPhase), which
// no program calls. The sorts themselves are the programs' own.
#pragma once

#include <cstdint>

#include "cache-sizes.hpp"
#include "element.hpp"
#include "kernel-targets.hpp"
#include "pair-exchange.hpp"

// The sweeps that pairs-serial makes on the array itself, by phase kernel calls, before it enters a
// kernel target's layout: entering and leaving it (the copies in and out, and a fresh process's
// first touches of the layout's rows) took about as long as 30 sweeps of 100,000 elements on the
// array, some 120 in the layout (bench/RESULTS.md), which a nearly sorted array does not need.
constexpr int kSweepsOnArray = 32;

// Sweeps of the next batch in `layout` after `made` sweeps of the sort. A batch runs all its sweeps,
// those after the sort's quiet one too, so tiled passes begin at one wavefront and grow while the
// batch stays within one wavefront and a kBatchShare-th of the sweeps made: the sort then runs past
// its quiet sweep by fewer than layout.batchStep and a kBatchShare-th of the sweeps before it.
inline int pairBatchAfter(const PairLayout& layout, long long made) {
  const long long grown = layout.batchStep * (1 + made / kBatchShare / layout.batchStep);
  return static_cast<int>(grown < layout.batchSweeps ? grown : layout.batchSweeps);
}

// Pair counts of the two phases over n elements: (0,1), (2,3), ... and (1,2), (3,4), ...
constexpr int evenPairs(int n) { return n / 2; }
constexpr int oddPairs(int n) { return n > 0 ? (n - 1) / 2 : 0; }

// The swap flag of a threaded sort alone on a cache line: a struct of the line's size, as alignas on
// the flag itself would let the compiler put other locals of the frame behind it on the same line,
// where the regions read their arguments while threads fold or store into the flag.
struct alignas(64) FlagLine {
  std::int8_t flag;
};

// The even phase of a[0..n) (tests and benchmarks); true when it exchanged.
inline bool evenPhase(Element* a, int n) { return exchangePairs(a, evenPairs(n)) != 0; }

// The odd phase of a[0..n) (tests and benchmarks); never touches a[0] or a[n-1]; true when it exchanged.
inline bool oddPhase(Element* a, int n) { return exchangePairs(a + 1, oddPairs(n)) != 0; }
