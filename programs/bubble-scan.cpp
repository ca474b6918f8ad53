// bubble-scan: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that stops after the
// first pass after which a scan from the front finds A in order, or at N-1 passes.
#include <cstdint>

#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "order.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
Element A[N];

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// 1 when a[0..N) is non-decreasing, 0 otherwise; the scan stops at the first pair out of order.
std::uint8_t checkArray(const Element* a) { return isNonDecreasing(a, N) ? 1 : 0; }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1.
void BubbleSort(Element* a) { bubbleSortScan(a, N, checkArray); }

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
