// What the bubble programs include for their passes: the kernel table (kernel-targets.hpp), whose
// passes and batches carry the largest value seen so far towards the end (the new a[j-1] is
// min(max(a[0..j-1]), a[j]), which is exactly what compare-exchanging (j-1, j) for j = 1, 2, ...
// leaves, computed without a branch), the pass limit, the sizes of the batches of a sort that may
// stop early, and the fixed count of passes that bubble-fixed makes and the benchmarks and probes
// make as it does. The stop rules themselves are the programs' own.
#pragma once

#include "element.hpp"
#include "kernel-targets.hpp"

// The pass limit of an n-element sort: n-1 passes always suffice.
constexpr int passLimit(int n) { return n > 1 ? n - 1 : 0; }

// A batch runs all its passes, so one in which the stop rule fires runs the passes after the one
// that fired too, which the method does not make. Sorts that may stop early therefore make their
// first pass alone (an array in order stops there, at one pass's cost where a walk of any batch
// costs some ten), then short batches, and take full ones only once the passes made are
// kBatchShare times what a full batch adds over a short one: the passes run past the stop stay
// under a short batch's and a kBatchShare-th of the passes before it (bubbleOverrun).

// The passes of the next batch of a sort that may stop early, after `made` of its `limit` passes;
// 0 when no batch fits in what is left, which then runs pass by pass.
inline int bubbleBatchAfter(const KernelTable& k, int made, int limit) {
  const int left = limit - made;
  if (made == 0) return left > 0 ? 1 : 0;
  if (left >= k.bubbleBatch && made >= kBatchShare * (k.bubbleBatch - k.bubbleShortBatch)) return k.bubbleBatch;
  return left >= k.bubbleShortBatch ? k.bubbleShortBatch : 0;
}

// The most passes that a sort batched by bubbleBatchAfter runs past the pass at which its rule
// fired, when that was pass `passes` (from 1).
inline int bubbleOverrun(const KernelTable& k, int passes) {
  return k.bubbleShortBatch - 1 + (passes - 1) / kBatchShare;
}

// Makes `passes` passes over a[0..n) with the kernels k: full batches, short ones, then the rest one
// by one.
inline void fixedPasses(const KernelTable& k, Element* a, int n, int passes) {
  int p = 0;
  for (; p + k.bubbleBatch <= passes; p += k.bubbleBatch) k.bubbleFixedBatch(a, n, k.bubbleBatch);
  for (; p + k.bubbleShortBatch <= passes; p += k.bubbleShortBatch) k.bubbleFixedBatch(a, n, k.bubbleShortBatch);
  for (; p < passes; ++p) k.bubblePassUncounted(a, n);
}
