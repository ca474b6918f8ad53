// The serial kernels of one target: compiled once per target with that target's instruction-set
// options and SORTSUITE_TARGET naming its namespace, so that no two targets share a symbol.
#include "kernel-targets.hpp"

#if defined(SORTSUITE_SCALAR_TARGET)
#include "bubble-pass.hpp"
#else
#include "bubble-vector.hpp"
#include "pair-lanes.hpp"
#endif

namespace SORTSUITE_TARGET {
namespace {

#if defined(SORTSUITE_SCALAR_TARGET)
// Without vectors a batch is one pass, and the pair sort has only the phase kernels.
bool pass(Element* a, int n) { return bubblePassScalar(a, n); }
void uncountedPass(Element* a, int n) { bubblePassScalar(a, n); }
void scanPass(Element* a, int n, int&) { bubblePassScalar(a, n); }
void fixedBatch(Element* a, int n) { bubblePassScalar(a, n); }
int flaggedBatch(Element* a, int n) { return bubblePassScalar(a, n) ? 1 : 0; }

constexpr KernelTable kTable = {0, 1, 1, pass, uncountedPass, scanPass, fixedBatch, flaggedBatch, 0, nullptr, nullptr, 0};
#else
// Registers of carried values per batch of the fixed and of the flagged sort, the fastest when
// measured at N = 100,000: counting adds a register per register of carried values, and together
// they must fit the vector registers (16 on x86-64, 32 on NEON).
constexpr int kFixedRegs = kVectorBytes == 32 ? 4 : 6;
constexpr int kFlaggedRegs = kVectorBytes == 32 ? 3 : 4;

bool pass(Element* a, int n) { return bubblePassVector<true>(a, n); }
void uncountedPass(Element* a, int n) { bubblePassVector<false>(a, n); }
void fixedBatch(Element* a, int n) { bubbleBatchVector<kFixedRegs, false>(a, n); }
int flaggedBatch(Element* a, int n) { return bubbleBatchVector<kFlaggedRegs, true>(a, n); }

unsigned laneWalks(Element* a, int n, int walks) {
  static LaneRow rows[kLaneBufferRows];
  const int segment = laneRowsFor(n);
  toLanes(a, n, rows, segment);
  unsigned mask = 0;
  for (int w = 0; w < walks; ++w) mask = laneWalk(rows, segment);
  fromLanes(rows, segment, a, n);
  return mask;
}

constexpr KernelTable kTable = {kVectorBytes,        kFixedRegs * kLanes, kFlaggedRegs * kLanes, pass,
                                uncountedPass,       bubblePassRuns,      fixedBatch,            flaggedBatch,
                                kLaneSortMaxLength,  laneSort,            laneWalks,             kWaveSweeps};
#endif

}  // namespace

extern const KernelTable kernels;
const KernelTable kernels = kTable;

}  // namespace SORTSUITE_TARGET
