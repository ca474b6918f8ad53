// pairs-serial: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) on one
// thread.
#include <bit>
#include <cstdint>

#include "fill.hpp"
#include "pair-kernels.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
alignas(64) Element A[N];  // on a cache line, so that no vector load of the kernels splits one
constexpr int kEvenPairs = evenPairs(N), kOddPairs = oddPairs(N);

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

// Sorts A by sweeps, each an even phase then an odd phase, until a sweep exchanges nothing. The
// sweeps run on A, one phase kernel call each: all of them without vectors, the first
// kSweepsOnArray with them. A kernel target with vectors then keeps A in its lane layout, or in its
// tiled layout where the lane rows outgrow the level-1 cache, and runs the sweeps there a batch at a
// time, the batches growing with the sweeps made (pairBatchAfter).
void PairSort() {
  const KernelTable& k = activeKernels();
  const long long onArray = k.sweepBatch == nullptr ? -1 : kSweepsOnArray;  // -1: every sweep
  long long sweeps = 0;
  bool swapped;
  do {
    swapped = k.exchangePairs(A, kEvenPairs);       // (0,1), (2,3), ...
    swapped |= k.exchangePairs(A + 1, kOddPairs);  // (1,2), (3,4), ...
  } while (swapped && ++sweeps != onArray);
  if (!swapped) return;
  const long level1 = machineLevel1();
  // The layout's rows, static as A is: on main's stack they would take a quarter of a megabyte of it.
  // Left unset: the layout writes every row it reads.
  static PairScratchRows rows;
  PairLayout layout = k.laneWalkFits(N, level1) ? k.enterLanes(A, N, &rows)
                                                : k.enterTiles(A, N, k.tileStripRows(level1), &rows);
  // A batch runs its sweeps one behind the other in one pass over the rows and tells which of them
  // exchanged, so stopping at its first sweep without an exchange is the method's stop rule.
  bool quiet;
  do {
    const int batch = pairBatchAfter(layout, sweeps);
    const std::uint64_t exchanged = k.sweepBatch(layout, batch);  // bit s: sweep s of the batch exchanged
    quiet = std::countr_one(exchanged) < batch;
    sweeps += batch;
  } while (!quiet);
  k.leaveLayout(layout, A, N);
}

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
