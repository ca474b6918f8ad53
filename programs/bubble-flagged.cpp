// bubble-flagged: bubble sort of N elements (SORTSUITE_N, 100,000 by default) that stops after the
// first pass without an exchange, or at N-1 passes.
#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kSmallN;
alignas(64) Element A[N];  // on a cache line, so that no vector load of the kernels splits one
constexpr int kPassLimit = passLimit(N);  // N-1

// Fills a[0..N) from the unseeded generator.
void createArray(Element* a) { fillArray(a, N); }

// Sorts a[0..N) in place by passes of compare-exchanges (j-1, j), j = 1 .. N-1, until a pass
// exchanges nothing or N-1 passes are made. The passes run in batches of the kernel target, each
// returning how many of its passes exchanged, counted from the first: a pass after one without an
// exchange exchanges nothing either, so a batch with a quiet pass ends the sort where that pass did.
// The batches begin short and grow (bubbleBatchAfter), so that the passes a batch makes past the
// quiet one stay a small share of the sort. The passes that no batch covers run one by one, each
// telling whether it exchanged.
void BubbleSort(Element* a) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  for (int batch; (batch = bubbleBatchAfter(k, passes, kPassLimit)) > 0; passes += batch)
    if (k.bubbleFlaggedBatch(a, N, batch) < batch) return;
  for (; passes < kPassLimit; ++passes)
    if (!k.bubblePass(a, N)) return;
}

int main() {
  createArray(A);
  BubbleSort(A);
  return printSampleLine(A, N);
}
