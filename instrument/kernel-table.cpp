// The kernel table an instrumented program reaches through activeKernels() (wrapped at the link):
// the chosen target's table with the entries that make up the method wrapped, each calling the real
// entry and counting what its documented result says was done.
#include <bit>

#include "instrumented.hpp"
#include "kernel-targets.hpp"

extern "C" const KernelTable& __real__Z13activeKernelsv();

namespace {

const KernelTable* real = nullptr;

// A phase kernel called at p: an even phase begun at A is a sweep begun, whichever thread's block it is.
void phaseCalled(const Element* p, int pairs, std::int64_t from) {
  if (p == A) ++record.sweeps;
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
std::uint64_t sweepBatch(PairLayout& layout) {
  const int sweeps = layout.batchSweeps;
  const std::uint64_t exchanged = real->sweepBatch(layout);
  const int busy = std::countr_one(exchanged);
  record.sweeps += busy < sweeps ? busy + 1 : sweeps;
  return exchanged;
}

}  // namespace

extern "C" const KernelTable& __wrap__Z13activeKernelsv() {
  static KernelTable wrapped;
  const KernelTable& chosen = __real__Z13activeKernelsv();
  if (real == &chosen) return wrapped;
  real = &chosen;
  wrapped = chosen;
  wrapped.exchangePairs = exchangePairs;
  wrapped.exchangePairsUncounted = exchangePairsUncounted;
  if (chosen.sweepBatch != nullptr) wrapped.sweepBatch = sweepBatch;
  return wrapped;
}
