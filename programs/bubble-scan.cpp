// bubble-scan: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that stops after the
// first pass after which a scan from the front finds A in order, or at N-1 passes.
#include <cstdint>

#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
alignas(64) Element A[N];  // on a cache line, so that no vector load of the kernels splits one
constexpr int kPassLimit = passLimit(N);  // N-1

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// 1 when a[0..N) is non-decreasing, 0 otherwise; the scan stops at the first pair out of order.
std::uint8_t checkArray(const Element* a) { return activeKernels().firstDisorder(a, N) == N ? 1 : 0; }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1, until the order test
// after a pass finds a in order, or N-1 passes are made. The passes run in batches of the kernel
// target, each pass's test (checkArray's comparisons, from the front to the first pair out of order)
// riding in the batch's walk on the values the pass writes; a batch says whether one of its tests
// found order, which ends the sort after that test's pass. The batches begin short and grow
// (bubbleBatchAfter), so that the passes a batch makes past that one stay a small share of the
// sort. The passes that no batch covers run one by one, each followed by checkArray.
void BubbleSort(Element* a) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  for (int batch; (batch = bubbleBatchAfter(k, passes, kPassLimit)) > 0; passes += batch)
    if (k.bubbleScanBatch(a, N, batch).inOrder) return;
  for (; passes < kPassLimit; ++passes) {
    k.bubblePassUncounted(a, N);
    if (checkArray(a)) return;
  }
}

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
