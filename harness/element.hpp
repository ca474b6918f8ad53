// The suite's element type and the positions of the eight values that every program prints.
// Everything here is a constant of the build: programs pass their own N.
#pragma once

#include <array>
#include <cstdint>

using Element = std::uint16_t;

// The indices of the sample line for an array of n elements, in print order.
constexpr std::array<int, 8> sampleIndices(int n) {
  return {0, 1, n / 4, n / 3, n / 2, static_cast<int>(2LL * n / 3), static_cast<int>(3LL * n / 4), n - 1};
}
