// pairs-reduction: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) with
// each phase on an OpenMP thread team; the threads' swap flags are combined by a max-reduction.
#include "fill.hpp"
#include "order.hpp"
#include "pair-sort-threads.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

// 1 when some adjacent pair of A is out of order, 0 when A is non-decreasing; main does not call it.
int checkArray() { return isNonDecreasing(A, N) ? 0 : 1; }

// Sorts A by sweeps of two parallel regions, even phase then odd phase, until the flag stays 0.
void PairSort() { pairSortReduction(A, N); }

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
