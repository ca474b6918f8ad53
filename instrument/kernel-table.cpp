// The kernel table an instrumented program reaches through activeKernels() (wrapped at the link):
// the chosen target's table with the entries that make up the method wrapped, each calling the real
// entry and counting what its documented result says was done.
#include <bit>

#include "instrumented.hpp"
#include "kernel-targets.hpp"

// activeKernels() by its mangled name, its reference returned as the pointer it is in the ABI (a C
// function returns no reference).
extern "C" const KernelTable* __real__Z13activeKernelsv();

namespace {

const KernelTable* real = nullptr;

// A phase kernel called at p: an even phase begun at A is a sweep begun, whichever thread's block it is.
void phaseCalled(const Element* p, int pairs, std::int64_t from) {
  if (p == A) {
    ++record.sweeps;
    ++record.sweepsRun;
  }
  kernelCall(from, monotonicNs(), false, pairs > 0);
}

bool exchangePairs(Element* p, int pairs) {
  const std::int64_t from = monotonicNs();
  const bool exchanged = real->exchangePairs(p, pairs);
  phaseCalled(p, pairs, from);
  return exchanged;
}

void exchangePairsUncounted(Element* p, int pairs) {
  const std::int64_t from = monotonicNs();
  real->exchangePairsUncounted(p, pairs);
  phaseCalled(p, pairs, from);
}

// A batch's sweeps up to and including its first without an exchange, all of them when none is quiet.
std::uint64_t sweepBatch(PairLayout& layout, int sweeps) {
  const std::uint64_t exchanged = real->sweepBatch(layout, sweeps);
  const int busy = std::countr_one(exchanged);
  record.sweeps += busy < sweeps ? busy + 1 : sweeps;
  record.sweepsRun += sweeps;
  return exchanged;
}

// The bubble entries: each makes the passes its contract names, and runs all of a batch's.
bool bubblePass(Element* a, int n) {
  ++record.passes;
  ++record.passesRun;
  return real->bubblePass(a, n);
}

void bubblePassUncounted(Element* a, int n) {
  ++record.passes;
  ++record.passesRun;
  real->bubblePassUncounted(a, n);
}

void bubbleFixedBatch(Element* a, int n, int passes) {
  record.passes += passes;
  record.passesRun += passes;
  real->bubbleFixedBatch(a, n, passes);
}

// A batch's passes up to and including its first without an exchange, all of them when none is quiet.
int bubbleFlaggedBatch(Element* a, int n, int passes) {
  const int exchanged = real->bubbleFlaggedBatch(a, n, passes);
  record.passes += exchanged < passes ? exchanged + 1 : passes;
  record.passesRun += passes;
  return exchanged;
}

// A batch's passes up to and including the first whose order test found order, each with its test.
BubbleScanBatch bubbleScanBatch(Element* a, int n, int passes) {
  const BubbleScanBatch made = real->bubbleScanBatch(a, n, passes);
  record.passes += made.passes;
  record.passesRun += passes;
  record.orderChecks += made.passes;
  record.checkReads += made.comparisons;
  return made;
}

// The order test, with the pairs it compared; inside an offloaded construct it makes the construct a check.
int firstDisorder(const Element* a, int n) {
  const std::int64_t from = monotonicNs();
  const int at = real->firstDisorder(a, n);
  ++record.orderChecks;
  record.checkReads += at < n ? at : n - 1;
  kernelCall(from, monotonicNs(), true, n > 0);
  return at;
}

}  // namespace

extern "C" const KernelTable* __wrap__Z13activeKernelsv() {
  static KernelTable wrapped;
  const KernelTable& chosen = *__real__Z13activeKernelsv();
  if (real == &chosen) return &wrapped;
  real = &chosen;
  wrapped = chosen;
  wrapped.exchangePairs = exchangePairs;
  wrapped.exchangePairsUncounted = exchangePairsUncounted;
  if (chosen.sweepBatch != nullptr) wrapped.sweepBatch = sweepBatch;
  wrapped.bubblePass = bubblePass;
  wrapped.bubblePassUncounted = bubblePassUncounted;
  wrapped.bubbleFixedBatch = bubbleFixedBatch;
  wrapped.bubbleFlaggedBatch = bubbleFlaggedBatch;
  wrapped.bubbleScanBatch = bubbleScanBatch;
  wrapped.firstDisorder = firstDisorder;
  return &wrapped;
}
