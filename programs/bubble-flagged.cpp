// bubble-flagged: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that stops after the
// first pass without an exchange, or at N-1 passes.
#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1.
void BubbleSort(Element* a) { bubbleSortFlagged(a, N); }

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
