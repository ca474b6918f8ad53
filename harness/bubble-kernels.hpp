// Bubble passes and the three stop rules of the bubble programs. A pass carries the largest value
// seen so far towards the end: the new a[j-1] is min(max(a[0..j-1]), a[j]), which is exactly what
// compare-exchanging (j-1, j) for j = 1, 2, ... leaves, computed here without a branch.
#pragma once

#include "element.hpp"

// One pass over a[0..n): compare-exchanges (j-1, j) for j = 1 .. n-1 in order; true when it exchanged.
inline bool bubblePass(Element* a, int n) {
  if (n < 2) return false;
  Element carried = a[0];
  unsigned exchanged = 0;
  for (int j = 1; j < n; ++j) {
    const Element x = a[j];
    exchanged |= x < carried;
    a[j - 1] = x < carried ? x : carried;
    carried = x < carried ? carried : x;
  }
  a[n - 1] = carried;
  return exchanged != 0;
}

// The pass limit of an n-element sort: n-1 passes always suffice.
constexpr int passLimit(int n) { return n > 1 ? n - 1 : 0; }

// Makes exactly passLimit(n) passes; returns them.
inline int bubbleSortFixed(Element* a, int n) {
  for (int pass = 0; pass < passLimit(n); ++pass) bubblePass(a, n);
  return passLimit(n);
}

// Stops after the first pass without an exchange, or at the limit; returns the passes made.
inline int bubbleSortFlagged(Element* a, int n) {
  int passes = 0;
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
  while (passes < passLimit(n)) {
    ++passes;
    bubblePass(a, n);
    if (inOrder(a)) break;
  }
  return passes;
}
