// pairs-serial: odd-even transposition sort of N elements (SORTSUITE_N, 100,000 by default) on one
// thread.
#include "fill.hpp"
#include "pair-kernels.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];
constexpr int kEvenPairs = evenPairs(N), kOddPairs = oddPairs(N);

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

// Sorts A by sweeps, each an even phase then an odd phase, until a sweep exchanges nothing. A
// kernel target with vectors runs the sweeps several at a time in its lane layout (k.laneSort),
// stopping at the same sweep; without vectors they run here, one phase kernel call each.
void PairSort() {
  const KernelTable& k = activeKernels();
  if (k.laneSort != nullptr) {
    k.laneSort(A, N, machineLevel1());
    return;
  }
  bool swapped;
  do {
    swapped = k.exchangePairs(A, kEvenPairs);       // (0,1), (2,3), ...
    swapped |= k.exchangePairs(A + 1, kOddPairs);  // (1,2), (3,4), ...
  } while (swapped);
}

int main() {
  createArray();
  PairSort();
  return printSampleLine(A, N);
}
