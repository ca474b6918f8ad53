// Bubble passes and the three stop rules of the bubble programs. A pass carries the largest value
// seen so far towards the end: the new a[j-1] is min(max(a[0..j-1]), a[j]), which is exactly what
// compare-exchanging (j-1, j) for j = 1, 2, ... leaves, computed here without a branch.
#pragma once

#include "bubble-pass.hpp"
#include "element.hpp"

#if defined(__AVX2__)
#include "bubble-avx2.hpp"
#endif

#if defined(__AVX2__)
// Passes per batch of the fixed and of the flagged sort, the fastest when measured at N = 100,000:
// four registers of carried values without counting; counting adds a register per register of
// carried values, and four of each would no longer fit in the sixteen vector registers.
constexpr int kFixedBatch = 64;
constexpr int kFlaggedBatch = 48;

// One pass over a[0..n); true when it exchanged.
inline bool bubblePass(Element* a, int n) { return bubblePassAvx2<true>(a, n); }

// One pass over a[0..n) without the exchange flag.
inline void bubblePassUncounted(Element* a, int n) { bubblePassAvx2<false>(a, n); }

// One pass over a[0..n) for the scan sort; runFrom carries a hint from pass to pass (start with 0)
// on where the ordered tail begins, which makes no difference to the array.
inline void bubbleScanPass(Element* a, int n, int& runFrom) { bubblePassRunsAvx2(a, n, runFrom); }

// kFixedBatch passes over a[0..n).
inline void bubbleFixedBatch(Element* a, int n) { bubbleBatchAvx2<kFixedBatch / 16, false>(a, n); }

// kFlaggedBatch passes over a[0..n); returns how many of them exchanged, counted from the first.
inline int bubbleFlaggedBatch(Element* a, int n) { return bubbleBatchAvx2<kFlaggedBatch / 16, true>(a, n); }
#else
// Without AVX2 a batch is a single pass.
constexpr int kFixedBatch = 1;
constexpr int kFlaggedBatch = 1;

// One pass over a[0..n); true when it exchanged.
inline bool bubblePass(Element* a, int n) { return bubblePassScalar(a, n); }

// One pass over a[0..n) without the exchange flag.
inline void bubblePassUncounted(Element* a, int n) { bubblePassScalar(a, n); }

// One pass over a[0..n) for the scan sort; the hint on the ordered tail is not needed here.
inline void bubbleScanPass(Element* a, int n, [[maybe_unused]] int& runFrom) { bubblePassScalar(a, n); }

// kFixedBatch passes over a[0..n).
inline void bubbleFixedBatch(Element* a, int n) { bubblePassScalar(a, n); }

// kFlaggedBatch passes over a[0..n); returns how many of them exchanged, counted from the first.
inline int bubbleFlaggedBatch(Element* a, int n) { return bubblePassScalar(a, n) ? 1 : 0; }
#endif

// The pass limit of an n-element sort: n-1 passes always suffice.
constexpr int passLimit(int n) { return n > 1 ? n - 1 : 0; }

// Makes exactly passLimit(n) passes; returns them.
inline int bubbleSortFixed(Element* a, int n) {
  int passes = 0;
  for (; passes + kFixedBatch <= passLimit(n); passes += kFixedBatch) bubbleFixedBatch(a, n);
  for (; passes < passLimit(n); ++passes) bubblePassUncounted(a, n);
  return passes;
}

// Stops after the first pass without an exchange, or at the limit; returns the passes made. A batch
// whose passes did not all exchange has left the array that its first pass without an exchange left,
// since every pass after that one exchanges nothing either; that pass is where the sort stopped.
inline int bubbleSortFlagged(Element* a, int n) {
  int passes = 0;
  for (; passes + kFlaggedBatch <= passLimit(n); passes += kFlaggedBatch) {
    const int exchanged = bubbleFlaggedBatch(a, n);
    if (exchanged < kFlaggedBatch) return passes + exchanged + 1;
  }
  while (passes < passLimit(n)) {
    ++passes;
    if (!bubblePass(a, n)) break;
  }
  return passes;
}

// Stops after the first pass after which inOrder(a), a scan from the front, is true, or at the
// limit; returns the passes made, each followed by one scan.
template <class InOrder>
int bubbleSortScan(Element* a, int n, InOrder inOrder) {
  int passes = 0;
  int runFrom = 0;
  while (passes < passLimit(n)) {
    ++passes;
    bubbleScanPass(a, n, runFrom);
    if (inOrder(a)) break;
  }
  return passes;
}
