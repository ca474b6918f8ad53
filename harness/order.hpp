// Order tests: where the first adjacent pair out of order stands.
#pragma once

#include "element.hpp"

// Returns the least i >= 1 with a[i-1] > a[i], or n when a[0..n) is non-decreasing.
// Reads from the front and stops at the first disorder, as the scanning programs need.
inline int firstDisorder(const Element* a, int n) {
  for (int i = 1; i < n; ++i)
    if (a[i - 1] > a[i]) return i;
  return n;
}

// True when a[0..n) is non-decreasing.
inline bool isNonDecreasing(const Element* a, int n) { return firstDisorder(a, n) == n; }
