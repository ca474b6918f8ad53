// pairs-reduction: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) with
// each phase on an OpenMP thread team; the threads' swap flags are combined by a max-reduction.
#include <omp.h>

#include <cstdint>

#include "block-split.hpp"
#include "fill.hpp"
#include "order.hpp"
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

// 1 when some adjacent pair of A is out of order, 0 when A is non-decreasing; main does not call it.
int checkArray() { return isNonDecreasing(A, N) ? 0 : 1; }

// Sorts A by sweeps of two parallel regions, the even phase and then the odd phase, until a sweep
// leaves the swap flag 0. Each thread compare-exchanges the block of pairs that the static schedule
// gives it (staticBlock) with the kernel target's phase kernel; its private flag starts at -128,
// becomes 1 when its block exchanged, and folds into the shared flag by maximum at the region's
// end, once per thread. The flag has a cache line of its own (FlagLine).
void PairSort() {
  const KernelTable& k = activeKernels();
  FlagLine line;
  std::int8_t& swapped = line.flag;
  do {
    swapped = 0;
#pragma omp parallel default(none) shared(A, k) reduction(max : swapped)
    {
      const Block b = staticBlock(kEvenPairs, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(A + 2 * b.first, b.count)) swapped = 1;
    }
#pragma omp parallel default(none) shared(A, k) reduction(max : swapped)
    {
      const Block b = staticBlock(kOddPairs, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(A + 1 + 2 * b.first, b.count)) swapped = 1;
    }
  } while (swapped != 0);
}

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
