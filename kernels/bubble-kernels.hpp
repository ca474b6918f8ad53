// The three stop rules of the bubble programs, as the programs run them, with the passes counted for
// the tests, the work counts and the benchmarks; the passes are the kernel target's
// (kernel-targets.hpp). A pass carries the largest value seen so far towards the end: the new
// a[j-1] is min(max(a[0..j-1]), a[j]), which is exactly what compare-exchanging (j-1, j) for
// j = 1, 2, ... leaves, computed without a branch.
#pragma once

#include "element.hpp"
#include "kernel-targets.hpp"

// The pass limit of an n-element sort: n-1 passes always suffice.
constexpr int passLimit(int n) { return n > 1 ? n - 1 : 0; }

// Makes exactly passLimit(n) passes; returns them.
inline int bubbleSortFixed(Element* a, int n) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  for (; passes + k.bubbleBatch <= passLimit(n); passes += k.bubbleBatch) k.bubbleFixedBatch(a, n);
  for (; passes < passLimit(n); ++passes) k.bubblePassUncounted(a, n);
  return passes;
}

// Stops after the first pass without an exchange, or at the limit; returns the passes made. A batch
// whose passes did not all exchange has left the array that its first pass without an exchange left,
// since every pass after that one exchanges nothing either; that pass is where the sort stopped.
inline int bubbleSortFlagged(Element* a, int n) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  for (; passes + k.bubbleBatch <= passLimit(n); passes += k.bubbleBatch) {
    const int exchanged = k.bubbleFlaggedBatch(a, n);
    if (exchanged < k.bubbleBatch) return passes + exchanged + 1;
  }
  while (passes < passLimit(n)) {
    ++passes;
    if (!k.bubblePass(a, n)) break;
  }
  return passes;
}

// What the scan sort did: its passes, and the adjacent pairs its order tests compared (one test
// after every pass).
struct ScanCounts {
  int passes;
  long long comparisons;
};

// Stops after the first pass after which the order test from the front finds a in order, or at
// the limit.
inline ScanCounts bubbleSortScan(Element* a, int n) {
  const KernelTable& k = activeKernels();
  ScanCounts made{0, 0};
  for (; made.passes + k.bubbleBatch <= passLimit(n);) {
    const BubbleScanBatch batch = k.bubbleScanBatch(a, n);
    made.passes += batch.passes;
    made.comparisons += batch.comparisons;
    if (batch.inOrder) return made;
  }
  while (made.passes < passLimit(n)) {
    ++made.passes;
    k.bubblePassUncounted(a, n);
    const int at = k.firstDisorder(a, n);
    made.comparisons += at < n ? at : n - 1;
    if (at == n) break;
  }
  return made;
}
