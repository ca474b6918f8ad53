// Random test arrays shared by the kernel tests.
#pragma once

#include <random>
#include <vector>

#include "element.hpp"

// n random values from [0, values), from a fixed seed: few values give many equal neighbours,
// which must never move.
inline std::vector<Element> randomArray(int n, unsigned seed, int values) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(0, values - 1);
  std::vector<Element> a(n);
  for (auto& v : a) v = static_cast<Element>(dist(gen));
  return a;
}
