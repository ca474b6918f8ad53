// A fault for the device-code check to catch: pairs-offload's three kernels with the host's form of
// the exchange, a pair as one 32-bit word, in the device code too.
#include <cstdint>

#include "pair-kernels.hpp"

constexpr int N = 64;
Element A[N];

// Sweeps with an order check each until the check finds A in order.
void PairSort() {
  std::int32_t disorder = 1;
#pragma acc data copy(A[0 : N])
  while (disorder != 0) {
#pragma acc parallel loop gang vector present(A[0 : N])
    for (int k = 0; k < N / 2; ++k) exchangePair(A + 2 * k);
#pragma acc parallel loop gang vector present(A[0 : N])
    for (int k = 0; k < (N - 1) / 2; ++k) exchangePair(A + 2 * k + 1);
    disorder = 0;
#pragma acc parallel loop gang vector present(A[0 : N]) copy(disorder) reduction(max : disorder)
    for (int i = 0; i < N - 1; ++i) disorder = A[i] > A[i + 1] ? 1 : disorder;
  }
}

int main() {
  PairSort();
  return A[0] == 0 ? 0 : 1;
}
