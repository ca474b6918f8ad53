// The serial kernels of one target: compiled once per target with that target's instruction-set
// options and SORTSUITE_TARGET naming its namespace, so that no two targets share a symbol.
#include "kernel-targets.hpp"

#if defined(SORTSUITE_SCALAR_TARGET)
#include "bubble-pass.hpp"
#else
#include "bubble-vector.hpp"
#include "pair-lanes.hpp"
#include "pair-tiles.hpp"
#endif

namespace SORTSUITE_TARGET {
namespace {

#include "first-disorder.hpp"
#include "pair-exchange.hpp"

// One thread's block of a threaded sort's phase, and the serial phases where there are no vectors.
bool exchangeBlock(Element* p, int pairs) { return exchangePairs(p, pairs) != 0; }

// The offloaded sort's host phases leave the exchange flag to its order check, and without the
// flag the loop is two vector operations shorter.
void exchangePairsUncounted(Element* p, int pairs) { exchangePairs(p, pairs); }

// The order test (first-disorder.hpp): it compares pairs from the front and stops at the first out
// of order, as the scan sort's test does; the sorts run it after a first pass alone and after the
// passes that no batch covers, pairs-offload's host check, and the tiled layout's entry, which
// cannot tell the first sweep of an array in order from one that exchanges in its odd phase. With
// vectors, kLanes pairs at a time up to the block that holds the first disorder, which the scalar
// loop finds, so that an array in order costs a fraction of a pass.
#if defined(SORTSUITE_SCALAR_TARGET)
int orderTest(const Element* a, int n) { return firstDisorder(a, n); }
#else
int orderTest(const Element* a, int n) {
  int i = 0;
  while (i + kLanes + 1 <= n && !anyLane(above(load(a + i), load(a + i + 1)))) i += kLanes;
  return i + firstDisorder(a + i, n - i);
}
#endif

#if defined(SORTSUITE_SCALAR_TARGET)
// Without vectors a batch is one pass, and the pair sort has only the phase kernels.
bool pass(Element* a, int n) { return bubblePassScalarUntilExchange(a, n); }
void uncountedPass(Element* a, int n) { bubblePassScalar(a, n); }
void fixedBatch(Element* a, int n, int) { bubblePassScalar(a, n); }
int flaggedBatch(Element* a, int n, int) { return bubblePassScalarUntilExchange(a, n) ? 1 : 0; }
BubbleScanBatch scanBatch(Element* a, int n, int) {
  bubblePassScalar(a, n);
  const int at = orderTest(a, n);
  return {1, at == n, at < n ? at : n - 1};
}

constexpr KernelTable kTable = {.bubbleBatch = 1,
                                .bubbleShortBatch = 1,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
                                .bubbleScanBatch = scanBatch,
                                .firstDisorder = orderTest,
                                .laneWalkFits = nullptr,
                                .enterLanes = nullptr,
                                .enterTiles = nullptr,
                                .sweepBatch = nullptr,
                                .leaveLayout = nullptr,
                                .tileStripRows = nullptr,
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted};
#else
// Registers of carried values per batch, the fastest when measured at N = 100,000 with the three
// stop rules within a few percent of one another (bench/RESULTS.md): a walk keeps two registers per
// register of passes (the carried and the written values) and about four more, so 10 where
// AVX-512VL gives 256-bit code 32 vector registers, and 5 of the 16 of AVX2 and SSE (with 6, GCC
// spills the flagged walk's registers, which costs it a third more than the fixed one); NEON keeps
// 6 of its 32. The three stop rules share it, since their watches run only at the head of the walk.
#if defined(__AVX512VL__)
constexpr int kBatchRegs = 10;
#elif defined(__x86_64__)
constexpr int kBatchRegs = 5;
#else
constexpr int kBatchRegs = 6;
#endif
// Registers of a short batch, with which the flagged and the scan sorts begin (bubble-kernels.hpp):
// a walk's time hardly shrinks below the full batch's with its registers, as the chain of a step's
// minimum and lane moves binds it (at 100,000 elements 2 to 6 registers took 0.7 of the time of 10
// with AVX-512VL, 2 to 5 the same time with AVX2; bench/RESULTS.md), so the short batch is the
// fewest registers that keep that time: 3 with AVX-512VL, 2 elsewhere.
#if defined(__AVX512VL__)
constexpr int kShortRegs = 3;
#else
constexpr int kShortRegs = 2;
#endif

bool pass(Element* a, int n) { return bubblePassVector<true>(a, n); }
void uncountedPass(Element* a, int n) { bubblePassVector<false>(a, n); }
// The batches of `passes` passes: one pass alone, the short batch or the full one.
template <Watch kWatch>
int batch(Element* a, int n, int passes, BubbleScanBatch* made = nullptr) {
  if (passes == 1) {
    if constexpr (kWatch == Watch::exchanges) return bubblePassVector<true>(a, n) ? 1 : 0;
    bubblePassVector<false>(a, n);
    if constexpr (kWatch == Watch::order) {
      const int at = orderTest(a, n);
      made->inOrder = at == n;
      made->comparisons = at < n ? at : n - 1;
    }
    return 1;
  }
  bool* inOrder = made != nullptr ? &made->inOrder : nullptr;
  long long* comparisons = made != nullptr ? &made->comparisons : nullptr;
  return passes == kShortRegs * kLanes ? bubbleBatchVector<kShortRegs, kWatch>(a, n, inOrder, comparisons)
                                       : bubbleBatchVector<kBatchRegs, kWatch>(a, n, inOrder, comparisons);
}
void fixedBatch(Element* a, int n, int passes) { batch<Watch::none>(a, n, passes); }
int flaggedBatch(Element* a, int n, int passes) { return batch<Watch::exchanges>(a, n, passes); }
BubbleScanBatch scanBatch(Element* a, int n, int passes) {
  BubbleScanBatch made{};
  made.passes = batch<Watch::order>(a, n, passes, &made);
  return made;
}

bool laneWalkFits(int n, long level1) {
  const int rows = laneRowsFor(n) + 2 * kEdgeRows;
  return rows <= kLaneBufferRows && rows * static_cast<long>(sizeof(LaneRow)) <= level1;
}

int tileStripRows(long level1) { return stripRowsFor(level1, sizeof(LaneRow)); }

static_assert(kLaneBufferRows * sizeof(LaneRow) <= sizeof(PairScratchRows) && alignof(LaneRow) <= alignof(PairScratchRows));

// The serial pair sort's layouts: the lane walk while its rows fit the scratch buffer and the
// level-1 cache, which they stream through once per walk; beyond, tiled passes in strips that stay
// in the level-1 cache (faster there than the lane walk streaming its rows from the level-2 cache),
// in the scratch buffer while they fit it (as the programs' 100,000 elements do, so that at that
// length they allocate nothing), else in a heap buffer of the tiled layout's size, one allocation
// per sort from about 123,000 elements on, since only n sizes it.
PairLayout enterLanes(const Element* a, int n, PairScratchRows* scratch) {
  LaneRow* rows = reinterpret_cast<LaneRow*>(scratch->bytes);
  const int segment = laneRowsFor(n);
  toLanes(a, n, rows, segment);
  return {.kind = PairLayoutKind::lanes,
          .batchSweeps = kWaveSweeps,
          .batchStep = kWaveSweeps,
          .rows = rows,
          .onHeap = false,
          .segment = segment,
          .stripRows = 0,
          .exchangedAnyway = 0};
}

PairLayout enterTiles(const Element* a, int n, int stripRows, PairScratchRows* scratch) {
  if (firstDisorder(a, n) == n) {
    return {.kind = PairLayoutKind::inOrder,
            .batchSweeps = 1,
            .batchStep = 1,
            .rows = nullptr,
            .onHeap = false,
            .segment = 0,
            .stripRows = 0,
            .exchangedAnyway = 0};
  }
  const int bufferRows = tileBufferRows(n), segment = tileRowsFor(n);
  const bool onHeap = scratch == nullptr || bufferRows > kLaneBufferRows;
  LaneRow* rows = onHeap ? new LaneRow[bufferRows] : reinterpret_cast<LaneRow*>(scratch->bytes);
  toTiles(a, n, rows, segment);
  return {.kind = PairLayoutKind::tiles,
          .batchSweeps = kTileSweeps,
          .batchStep = kTileWaveSweeps,
          .rows = rows,
          .onHeap = onHeap,
          .segment = segment,
          .stripRows = stripRows,
          .exchangedAnyway = 1};
}

// The rows a tiled pass saves before it changes them, so that it can record one sweep in
// kTileWaveSweeps and run again for the exact sweeps where the sort's quiet one came (pair-tiles.hpp),
// for the segments of the layouts in the scratch buffer; a layout on the heap records every sweep.
LaneRow savedRows[kLaneBufferRows];

// A lane walk, or a tiled pass of sweeps / kTileWaveSweeps wavefronts with the sweeps that
// exchanged anyway added to its even phases' bits.
std::uint64_t sweepBatch(PairLayout& layout, int sweeps) {
  LaneRow* rows = static_cast<LaneRow*>(layout.rows);
  if (layout.kind == PairLayoutKind::lanes) return laneWalk(rows, layout.segment);
  if (layout.kind == PairLayoutKind::inOrder) return 0;  // its one sweep exchanges nothing
  LaneRow* saved = layout.onHeap ? nullptr : savedRows;
  const std::uint64_t exchanged =
      tilePass(rows, layout.segment, layout.stripRows, sweeps / kTileWaveSweeps, saved) | layout.exchangedAnyway;
  layout.exchangedAnyway = 0;
  return exchanged;
}

void leaveLayout(PairLayout& layout, Element* a, int n) {
  LaneRow* rows = static_cast<LaneRow*>(layout.rows);
  if (layout.kind == PairLayoutKind::lanes) fromLanes(rows, layout.segment, a, n);
  if (layout.kind == PairLayoutKind::tiles) fromTiles(rows, layout.segment, a, n);
  if (layout.onHeap) delete[] rows;
  layout.rows = nullptr;
  layout.onHeap = false;
}

constexpr KernelTable kTable = {.bubbleBatch = kBatchRegs * kLanes,
                                .bubbleShortBatch = kShortRegs * kLanes,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
                                .bubbleScanBatch = scanBatch,
                                .firstDisorder = orderTest,
                                .laneWalkFits = laneWalkFits,
                                .enterLanes = enterLanes,
                                .enterTiles = enterTiles,
                                .sweepBatch = sweepBatch,
                                .leaveLayout = leaveLayout,
                                .tileStripRows = tileStripRows,
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted};
#endif

}  // namespace

extern const KernelTable kernels;
const KernelTable kernels = kTable;

}  // namespace SORTSUITE_TARGET
