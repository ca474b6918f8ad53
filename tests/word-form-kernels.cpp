// A fault for the device-code check to catch: pairSortOffload's three kernels with the host's
// form of the exchange, a pair as one 32-bit word, in the device code too.
#include <cstdint>

#include "pair-kernels.hpp"

// Sweeps with an order check each until the check finds a[0..n) in order; returns the sweeps.
int pairSortOffload(Element* a, int n) {
  int sweeps = 0;
  std::int32_t disorder = 1;
#pragma acc data copy(a[0 : n])
  while (disorder != 0) {
#pragma acc parallel loop gang vector present(a[0 : n])
    for (int k = 0; k < n / 2; ++k) exchangePair(a + 2 * k);
#pragma acc parallel loop gang vector present(a[0 : n])
    for (int k = 0; k < (n - 1) / 2; ++k) exchangePair(a + 2 * k + 1);
    disorder = 0;
#pragma acc parallel loop gang vector present(a[0 : n]) copy(disorder) reduction(max : disorder)
    for (int i = 0; i < n - 1; ++i) disorder = a[i] > a[i + 1] ? 1 : disorder;
    ++sweeps;
  }
  return sweeps;
}

int main() {
  static Element a[64];
  return pairSortOffload(a, 64) == 1 ? 0 : 1;
}
