// The serial kernels of one target: compiled once per target with that target's instruction-set
// options and SORTSUITE_TARGET naming its namespace, so that no two targets share a symbol.
#include "kernel-targets.hpp"

#if defined(SORTSUITE_SCALAR_TARGET)
#include "bubble-pass.hpp"
#else
#include <memory>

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

// The minimum and the maximum at the rate the vector units make them: six pairs a round, each a
// register's minimum and another's maximum with two fixed registers, which keeps every unit busy
// while each waits for its own result of the round before. Each updates its register in place, so
// the compiler adds no register copy to share the units (a compare-exchange that keeps both halves
// needs one per pair, which held the rate at about three quarters); the empty asm hides from the
// compiler that a minimum, once taken, stays the same.
constexpr int kPeakPairs = 6;
template <class V>
inline void peakPair(V& x, V& y, V low, V high) {
  x = x < low ? x : low;
  y = y < high ? high : y;
#if defined(SORTSUITE_SCALAR_TARGET)
  asm volatile("" : "+r"(x), "+r"(y));
#elif defined(__aarch64__)
  asm volatile("" : "+w"(x), "+w"(y));
#else
  asm volatile("" : "+x"(x), "+x"(y));
#endif
}
template <class V>
long long peakRounds(long rounds, V lo[kPeakPairs], V hi[kPeakPairs], int lanes) {
  static_assert(kPeakPairs == 6);
  const V low = lo[0], high = hi[0];
  V x0 = lo[0], x1 = lo[1], x2 = lo[2], x3 = lo[3], x4 = lo[4], x5 = lo[5];
  V y0 = hi[0], y1 = hi[1], y2 = hi[2], y3 = hi[3], y4 = hi[4], y5 = hi[5];
  for (long r = 0; r < rounds; ++r) {
    peakPair(x0, y0, low, high);
    peakPair(x1, y1, low, high);
    peakPair(x2, y2, low, high);
    peakPair(x3, y3, low, high);
    peakPair(x4, y4, low, high);
    peakPair(x5, y5, low, high);
  }
  lo[0] = x0, lo[1] = x1, lo[2] = x2, lo[3] = x3, lo[4] = x4, lo[5] = x5;
  hi[0] = y0, hi[1] = y1, hi[2] = y2, hi[3] = y3, hi[4] = y4, hi[5] = y5;
  return static_cast<long long>(rounds) * kPeakPairs * lanes;
}

#if defined(SORTSUITE_SCALAR_TARGET)
long long peakCompareExchanges(long rounds) {
  Element lo[kPeakPairs], hi[kPeakPairs];
  for (int p = 0; p < kPeakPairs; ++p) lo[p] = static_cast<Element>(2 * p + 1), hi[p] = static_cast<Element>(p);
  return peakRounds<Element>(rounds, lo, hi, 1);
}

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

constexpr KernelTable kTable = {.vectorBytes = 0,
                                .bubbleBatch = 1,
                                .bubbleShortBatch = 1,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
                                .bubbleScanBatch = scanBatch,
                                .firstDisorder = orderTest,
                                .laneSortMaxLength = 0,
                                .laneWalkFits = nullptr,
                                .enterLanes = nullptr,
                                .enterTiles = nullptr,
                                .sweepBatch = nullptr,
                                .leaveLayout = nullptr,
                                .laneWalks = nullptr,
                                .laneWalkSweeps = 0,
                                .tilePasses = nullptr,
                                .tileStripRows = nullptr,
                                .tilePassSweeps = 0,
                                .tileEdgeLength = 0,
                                .sweepLanePairs = nullptr,
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted,
                                .peakCompareExchanges = peakCompareExchanges,
                                .unitProbe = nullptr};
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

long long peakCompareExchanges(long rounds) {
  Vec lo[kPeakPairs], hi[kPeakPairs];
  for (int p = 0; p < kPeakPairs; ++p) lo[p] = splat(toLane(static_cast<Element>(2 * p + 1))), hi[p] = splat(toLane(static_cast<Element>(p)));
  return peakRounds<Vec>(rounds, lo, hi, kLanes);
}

// Hides v from the compiler, which could otherwise fold a repeated instruction or drop it.
inline void keep(Vec& v) {
#if defined(__aarch64__)
  asm volatile("" : "+w"(v));
#else
  asm volatile("" : "+x"(v));
#endif
}

// The unit probes: twelve registers a round, each updated in place by one instruction, or twelve
// dependent instructions a round. The lane shift is the bubble walk's (a byte shift where SSE2 has
// no byte shuffle).
inline Vec shifted(Vec v, Vec in) {
  if constexpr (kShiftsOnly) return zeroShiftDown<1>(v);
  return shiftDownInGroups(v, in);
}
constexpr int kUnitRegs = 12;  // enough for every unit to have one ready while the others wait on theirs
alignas(64) Element unitBuffer[kUnitRegs * kLanes];
template <UnitProbe kKind>
long long unitRounds(long rounds) {
  const Vec y = splat(static_cast<Lane>(3));
  Vec x0 = splat(1), x1 = splat(2), x2 = splat(3), x3 = splat(4), x4 = splat(5), x5 = splat(6), x6 = splat(7),
      x7 = splat(8), x8 = splat(9), x9 = splat(10), x10 = splat(11), x11 = splat(12);
  auto all = [&](auto f) {
    f(x0, 0), f(x1, 1), f(x2, 2), f(x3, 3), f(x4, 4), f(x5, 5), f(x6, 6), f(x7, 7), f(x8, 8), f(x9, 9), f(x10, 10),
        f(x11, 11);
  };
  for (long round = 0; round < rounds; ++round) {
    if constexpr (kKind == UnitProbe::shifts) all([y](Vec& v, int) { v = shifted(v, y), keep(v); });
    if constexpr (kKind == UnitProbe::logic) all([y](Vec& v, int) { v ^= y, keep(v); });
    if constexpr (kKind == UnitProbe::loads) {
      all([](Vec& v, int r) { __builtin_memcpy(&v, unitBuffer + r * kLanes, sizeof v), keep(v); });
      asm volatile("" : : : "memory");
    }
    if constexpr (kKind == UnitProbe::stores) {
      all([](Vec& v, int r) { __builtin_memcpy(unitBuffer + r * kLanes, &v, sizeof v); });
      asm volatile("" : : : "memory");
    }
    if constexpr (kKind == UnitProbe::minimumChain) all([&x0, y](Vec&, int) { x0 = min(x0, y), keep(x0); });
    if constexpr (kKind == UnitProbe::shiftChain) all([&x0, y](Vec&, int) { x0 = shifted(x0, y), keep(x0); });
  }
  Vec sum = x0 ^ x1 ^ x2 ^ x3 ^ x4 ^ x5 ^ x6 ^ x7 ^ x8 ^ x9 ^ x10 ^ x11;
  keep(sum);
  return rounds * kUnitRegs;
}
// The wavefront's probe: the pair walks' steady steps with nothing recorded, their rows in the ring of
// registers as in the walks, two rows a step loaded from rows that no step stores and the two that
// leave stored apart, so that a step waits on the ones before it only through its registers.
constexpr int kProbeStep = kWavePhases + 1;  // the first step, whose leaving rows are stored at row 0
alignas(64) LaneRow waveSource[kProbeStep + 2 * kWindow], waveSink[kProbeStep + 2 * kWindow];
long long wavefrontRounds(long rounds) {
  LaneRow ring[kWindow], none[kWaveSweeps] = {};
  for (int k = 0; k < kWindow; ++k) ring[k] = splat(toLane(static_cast<Element>(1000 * k)));
  for (int r = 0; r < kProbeStep + 2 * kWindow; ++r) waveSource[r] = splat(toLane(static_cast<Element>(7919 * r)));
  LaneRow *sink = waveSink, *source = waveSource;
  for (long round = 0; round < rounds; ++round) {
    // Rows the compiler cannot see through, so that every round loads and stores again.
    asm volatile("" : "+r"(sink), "+r"(source));
    ringRound<false, Records::even>(sink, source, ring, none, kProbeStep, std::make_integer_sequence<int, kWindow>{});
  }
  for (LaneRow& row : ring) keep(row);
  return rounds * kWindow * kWavePhases * 2;
}

long long unitProbe(UnitProbe kind, long rounds) {
  switch (kind) {
    case UnitProbe::shifts: return unitRounds<UnitProbe::shifts>(rounds);
    case UnitProbe::logic: return unitRounds<UnitProbe::logic>(rounds);
    case UnitProbe::loads: return unitRounds<UnitProbe::loads>(rounds);
    case UnitProbe::stores: return unitRounds<UnitProbe::stores>(rounds);
    case UnitProbe::minimumChain: return unitRounds<UnitProbe::minimumChain>(rounds);
    case UnitProbe::shiftChain: return unitRounds<UnitProbe::shiftChain>(rounds);
    case UnitProbe::wavefront: break;
  }
  return wavefrontRounds(rounds);
}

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

// Frees a heap buffer of rows: a deleter of this target's own, so that the owning pointer's code is
// named in this target's namespace, not a weak std:: symbol that builds without inlining share.
struct FreeRows {
  void operator()(LaneRow* rows) const { delete[] rows; }
};
using HeapRows = std::unique_ptr<LaneRow[], FreeRows>;

// Rows of the lane layout for n elements, in `buffer` while they fit it, else in one heap buffer.
class LaneRows {
 public:
  LaneRows(int rows, LaneRow* buffer)
      : heap_(rows > kLaneBufferRows ? new LaneRow[rows] : nullptr), rows_(heap_ ? heap_.get() : buffer) {}
  LaneRow* get() const { return rows_; }

 private:
  HeapRows heap_;
  LaneRow* rows_;
};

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

unsigned laneWalks(Element* a, int n, int walks) {
  static LaneRow buffer[kLaneBufferRows];
  const int segment = laneRowsFor(n);
  const LaneRows rows(segment + 2 * kEdgeRows, buffer);
  toLanes(a, n, rows.get(), segment);
  unsigned mask = 0;
  for (int w = 0; w < walks; ++w) mask = laneWalk(rows.get(), segment);
  fromLanes(rows.get(), segment, a, n);
  return mask;
}

double lanePairsPerSweep(int n, bool tiled) { return sweepLanePairs(n, tiled ? kTileEdgeRows : kEdgeRows); }

std::uint64_t tilePasses(Element* a, int n, int passes, int stripRows) {
  const int segment = tileRowsFor(n);
  const HeapRows rows(new LaneRow[tileBufferRows(n)]);
  toTiles(a, n, rows.get(), segment);
  std::uint64_t mask = 0;
  // The first pass records every even phase, as its first sweep may be the sort's.
  const HeapRows saved(new LaneRow[segment]);
  for (int p = 0; p < passes; ++p) mask = tilePass(rows.get(), segment, stripRows, kTileWaves, p > 0 ? saved.get() : nullptr);
  fromTiles(rows.get(), segment, a, n);
  return mask;
}

constexpr KernelTable kTable = {.vectorBytes = kVectorBytes,
                                .bubbleBatch = kBatchRegs * kLanes,
                                .bubbleShortBatch = kShortRegs * kLanes,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
                                .bubbleScanBatch = scanBatch,
                                .firstDisorder = orderTest,
                                .laneSortMaxLength = kLaneSortMaxLength,
                                .laneWalkFits = laneWalkFits,
                                .enterLanes = enterLanes,
                                .enterTiles = enterTiles,
                                .sweepBatch = sweepBatch,
                                .leaveLayout = leaveLayout,
                                .laneWalks = laneWalks,
                                .laneWalkSweeps = kWaveSweeps,
                                .tilePasses = tilePasses,
                                .tileStripRows = tileStripRows,
                                .tilePassSweeps = kTileSweeps,
                                .tileEdgeLength = kTileEdgeRows * kLanes,
                                .sweepLanePairs = lanePairsPerSweep,
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted,
                                .peakCompareExchanges = peakCompareExchanges,
                                .unitProbe = unitProbe};
#endif

}  // namespace

extern const KernelTable kernels;
const KernelTable kernels = kTable;

}  // namespace SORTSUITE_TARGET
