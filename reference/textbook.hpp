// The textbook loops, the obvious scalar if-swap code, kept as the reference that the tests
// compare the kernels against and that the benchmarks measure them against.
#pragma once

#include "element.hpp"
#include "order.hpp"

// Compare-exchanges (p[2k], p[2k+1]) for k < pairs with an if-swap; true when any swapped.
inline bool textbookPairs(Element* p, int pairs) {
  bool swapped = false;
  for (int k = 0; k < pairs; ++k) {
    if (p[2 * k] > p[2 * k + 1]) {
      const Element t = p[2 * k];
      p[2 * k] = p[2 * k + 1];
      p[2 * k + 1] = t;
      swapped = true;
    }
  }
  return swapped;
}

// Textbook pair sort of a[0..n); returns the sweeps made.
inline int textbookPairSort(Element* a, int n) {
  int sweeps = 0;
  bool swapped;
  do {
    swapped = textbookPairs(a, n / 2);
    swapped |= textbookPairs(a + 1, n > 0 ? (n - 1) / 2 : 0);
    ++sweeps;
  } while (swapped);
  return sweeps;
}

// Textbook bubble pass over a[0..n); true when it exchanged.
inline bool textbookBubblePass(Element* a, int n) {
  bool swapped = false;
  for (int j = 1; j < n; ++j) {
    if (a[j - 1] > a[j]) {
      const Element t = a[j - 1];
      a[j - 1] = a[j];
      a[j] = t;
      swapped = true;
    }
  }
  return swapped;
}

// Textbook bubble sorts of a[0..n) with the three stop rules; each returns the passes made.
inline int textbookSortFixed(Element* a, int n) {
  const int limit = n > 1 ? n - 1 : 0;
  for (int pass = 0; pass < limit; ++pass) textbookBubblePass(a, n);
  return limit;
}
// The loop most textbooks print: pass p stops before the p-1 values already settled at the end,
// n(n-1)/2 compare-exchanges in all, against the full passes' (n-1)^2; returns the passes made.
inline int textbookSortShortened(Element* a, int n) {
  for (int end = n; end > 1; --end) textbookBubblePass(a, end);
  return n > 1 ? n - 1 : 0;
}
inline int textbookSortFlagged(Element* a, int n) {
  int passes = 0;
  while (passes < n - 1) {
    ++passes;
    if (!textbookBubblePass(a, n)) break;
  }
  return passes;
}
// The scan sort that also adds to `reads` the adjacent pairs its scans compared.
inline int textbookSortScanCounted(Element* a, int n, long long& reads) {
  int passes = 0;
  while (passes < n - 1) {
    ++passes;
    textbookBubblePass(a, n);
    const int at = firstDisorder(a, n);
    reads += at < n ? at : n - 1;
    if (at == n) break;
  }
  return passes;
}
inline int textbookSortScan(Element* a, int n) {
  long long reads = 0;
  return textbookSortScanCounted(a, n, reads);
}
