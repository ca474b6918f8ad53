// pairs-serial: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) on one
// thread.
#include "fill.hpp"
#include "pair-kernels.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

// Sorts A by sweeps of an even and an odd phase until a sweep exchanges nothing.
void PairSort() { pairSortSerial(A, N); }

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
