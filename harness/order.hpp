// Order tests: where the first adjacent pair out of order stands.
#pragma once

#include "element.hpp"
#include "first-disorder.hpp"

// True when a[0..n) is non-decreasing.
inline bool isNonDecreasing(const Element* a, int n) { return firstDisorder(a, n) == n; }
