// What the bubble programs include for their passes: the kernel table (kernel-targets.hpp), whose
// passes and batches carry the largest value seen so far towards the end (the new a[j-1] is
// min(max(a[0..j-1]), a[j]), which is exactly what compare-exchanging (j-1, j) for j = 1, 2, ...
// leaves, computed without a branch), the pass limit, and the fixed count of passes that bubble-fixed
// makes and the benchmarks and probes make as it does. The other stop rules are the programs' own.
#pragma once

#include "element.hpp"
#include "kernel-targets.hpp"

// The pass limit of an n-element sort: n-1 passes always suffice.
constexpr int passLimit(int n) { return n > 1 ? n - 1 : 0; }

// Makes `passes` passes over a[0..n) with the kernels k: whole batches, then the rest one by one.
inline void fixedPasses(const KernelTable& k, Element* a, int n, int passes) {
  int p = 0;
  for (; p + k.bubbleBatch <= passes; p += k.bubbleBatch) k.bubbleFixedBatch(a, n);
  for (; p < passes; ++p) k.bubblePassUncounted(a, n);
}
