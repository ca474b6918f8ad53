// The three-way comparator that the library-sort programs hand to qsort.
#pragma once

#include "element.hpp"

// Compares two elements as unsigned values: -1, 0 or 1, never a difference of the operands.
inline int compar(const void* first, const void* second) {
  const Element x = *static_cast<const Element*>(first), y = *static_cast<const Element*>(second);
  return (x > y) - (x < y);
}
