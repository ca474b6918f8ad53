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
  for (; passes + k.fixedBatch <= passLimit(n); passes += k.fixedBatch) k.bubbleFixedBatch(a, n);
  for (; passes < passLimit(n); ++passes) k.bubblePassUncounted(a, n);
  return passes;
}

// Stops after the first pass without an exchange, or at the limit; returns the passes made. A batch
// whose passes did not all exchange has left the array that its first pass without an exchange left,
// since every pass after that one exchanges nothing either; that pass is where the sort stopped.
inline int bubbleSortFlagged(Element* a, int n) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  for (; passes + k.flaggedBatch <= passLimit(n); passes += k.flaggedBatch) {
    const int exchanged = k.bubbleFlaggedBatch(a, n);
    if (exchanged < k.flaggedBatch) return passes + exchanged + 1;
  }
  while (passes < passLimit(n)) {
    ++passes;
    if (!k.bubblePass(a, n)) break;
  }
  return passes;
}

// Stops after the first pass after which inOrder(a), a scan from the front, is true, or at the
// limit; returns the passes made, each followed by one scan.
template <class InOrder>
int bubbleSortScan(Element* a, int n, InOrder inOrder) {
  const KernelTable& k = activeKernels();
  int passes = 0;
  int runFrom = 0;
  while (passes < passLimit(n)) {
    ++passes;
    k.bubbleScanPass(a, n, runFrom);
    if (inOrder(a)) break;
  }
  return passes;
}
