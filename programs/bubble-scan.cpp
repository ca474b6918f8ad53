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
constexpr int kPassLimit = passLimit(N);  // N-1

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// 1 when a[0..N) is non-decreasing, 0 otherwise; the scan stops at the first pair out of order.
std::uint8_t checkArray(const Element* a) { return isNonDecreasing(a, N) ? 1 : 0; }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1, until checkArray
// finds a in order after a pass, or N-1 passes are made. runFrom tells the kernel where the tail
// that the last pass left in order may begin; it makes no difference to the array.
void BubbleSort(Element* a) {
  const KernelTable& k = activeKernels();
  int runFrom = 0;
  for (int passes = 0; passes < kPassLimit; ++passes) {
    k.bubbleScanPass(a, N, runFrom);
    if (checkArray(a)) return;
  }
}

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
