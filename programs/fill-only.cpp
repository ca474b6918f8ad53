// fill-only: fills the N elements (SORTSUITE_N, 100,000 by default) that the other small programs
// sort and prints the sample line of the raw data, without sorting.
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

int main() {
  createArray();
  return printSampleLine(A, N);
}
