// bubble-fixed: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that makes exactly N-1
// passes, whatever the data.
#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
alignas(64) Element A[N];  // on a cache line, so that no vector load of the kernels splits one
constexpr int kPassLimit = passLimit(N);  // N-1

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// Sorts a[0..N) in place by exactly N-1 passes of compare-exchanges (j-1, j), j = 1 .. N-1.
// The passes run in batches of the kernel target (bubbleBatch passes in one walk over a, then
// short ones), then one by one up to the limit (fixedPasses).
void BubbleSort(Element* a) { fixedPasses(activeKernels(), a, N, kPassLimit); }

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
