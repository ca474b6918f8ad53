// bubble-fixed: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that makes exactly N-1
// passes, whatever the data.
#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1.
void BubbleSort(Element* a) { bubbleSortFixed(a, N); }

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
