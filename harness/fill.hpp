// The fill shared by every program: one rand() per element, in index order, from the
// generator's unseeded start state, so that all programs with the same N see the same data.
#pragma once

#include <cstdlib>

#include "element.hpp"

// Stores the low 16 bits of n successive rand() results into a[0..n).
inline void fillArray(Element* a, int n) {
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(std::rand());
}
