// The inputs that the instrumented builds can sort in place of the programs' own fill, so that the
// counts show how each stop rule answers its data: the fill's values as they come, in order,
// reversed, or in order but for short swaps. The programs themselves always sort their fill.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "element.hpp"

enum class DataShape { random, sorted, reversed, nearlySorted };

// The spacing of the nearly sorted input's swaps and the farthest an element moves in one.
constexpr int kNearlySortedSpacing = 100;
constexpr int kNearlySortedReach = 16;

// The shape called `name` (random, sorted, reversed, nearly-sorted) into `shape`; false when none is.
inline bool dataShapeNamed(const char* name, DataShape& shape) {
  constexpr struct {
    const char* name;
    DataShape shape;
  } kShapes[] = {{"random", DataShape::random},
                 {"sorted", DataShape::sorted},
                 {"reversed", DataShape::reversed},
                 {"nearly-sorted", DataShape::nearlySorted}};
  for (const auto& known : kShapes) {
    if (std::strcmp(known.name, name) == 0) {
      shape = known.shape;
      return true;
    }
  }
  return false;
}

// Rearranges `values` (the fill's) into `shape`. Nearly sorted is ascending order with one swap in
// every kNearlySortedSpacing elements, of two elements 1 to kNearlySortedReach places apart, the
// swaps apart from each other: a bubble pass moves a small value one place back, so a flagged
// bubble sort stops after some kNearlySortedReach passes where a fixed one makes n - 1.
inline void shapeData(std::vector<Element>& values, DataShape shape) {
  if (shape == DataShape::random) return;
  if (shape == DataShape::reversed) {
    std::sort(values.begin(), values.end(), std::greater<Element>());
    return;
  }
  std::sort(values.begin(), values.end());
  if (shape != DataShape::nearlySorted) return;
  const long n = static_cast<long>(values.size());
  for (long k = 0; (k + 1) * kNearlySortedSpacing <= n; ++k) {
    const long reach = 1 + (k * 13) % kNearlySortedReach;
    const long at = k * kNearlySortedSpacing + (k * 37) % (kNearlySortedSpacing - kNearlySortedReach);
    std::swap(values[at], values[at + reach]);
  }
}
