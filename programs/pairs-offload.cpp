// pairs-offload: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) as
// OpenACC kernels that keep A on the device, with an order check every 16 sweeps (on the host when
// there is no device).
#include "fill.hpp"
#include "order.hpp"
#include "pair-sort-offload.hpp"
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

// Sorts A on the default device: kernels E and O each sweep, kernel C every 16th sweep.
void PairSort() { pairSortOffload(A, N); }

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
