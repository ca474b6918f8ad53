// The scalar bubble pass, written as the running maximum that it is, and the piece that finishes
// any pass from a given position, which the vector passes use for their last few elements. Part of
// every kernel target, so it sits in the target's namespace.
#pragma once

#include "element.hpp"

#ifndef SORTSUITE_TARGET
#error "bubble-pass.hpp belongs to a kernel target: include it from kernel-target.cpp only"
#endif

namespace SORTSUITE_TARGET {

// Finishes a pass from a[m] on, where `carried` is the largest of the pass's values up to a[m]:
// a[m..n-2] take min(carried, next) while carried grows, a[n-1] takes the last carried value.
// True when some pair of this stretch exchanged.
inline bool finishPass(Element* a, int m, int n, Element carried) {
  unsigned exchanged = 0;
  for (; m + 1 < n; ++m) {
    const Element x = a[m + 1];
    exchanged |= x < carried;
    a[m] = x < carried ? x : carried;
    carried = x < carried ? carried : x;
  }
  a[n - 1] = carried;
  return exchanged != 0;
}

// One pass over a[0..n): compare-exchanges (j-1, j) for j = 1 .. n-1 in order; true when it exchanged.
inline bool bubblePassScalar(Element* a, int n) { return n >= 2 && finishPass(a, 0, n, a[0]); }

// The same pass, its exchange flag watched only up to the first exchange: the pairs before it are
// in order, so the pass moves each element one place down until then, and finishes as any pass.
inline bool bubblePassScalarUntilExchange(Element* a, int n) {
  if (n < 2) return false;
  Element carried = a[0];
  int m = 0;
  for (; m + 1 < n && a[m + 1] >= carried; ++m) {
    a[m] = carried;
    carried = a[m + 1];
  }
  if (m + 1 == n) {
    a[n - 1] = carried;
    return false;
  }
  finishPass(a, m, n, carried);
  return true;
}

}  // namespace SORTSUITE_TARGET
