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

#include "pair-exchange.hpp"

// One thread's block of a threaded sort's phase, and the serial phases where there are no vectors.
bool exchangeBlock(Element* p, int pairs) { return exchangePairs(p, pairs) != 0; }

// The offloaded sort's host phases leave the exchange flag to its order check, and without the
// flag the loop is two vector operations shorter.
void exchangePairsUncounted(Element* p, int pairs) { exchangePairs(p, pairs); }

#if defined(SORTSUITE_SCALAR_TARGET)
// Without vectors a batch is one pass, and the pair sort has only the phase kernels.
bool pass(Element* a, int n) { return bubblePassScalar(a, n); }
void uncountedPass(Element* a, int n) { bubblePassScalar(a, n); }
void scanPass(Element* a, int n, int&) { bubblePassScalar(a, n); }
void fixedBatch(Element* a, int n) { bubblePassScalar(a, n); }
int flaggedBatch(Element* a, int n) { return bubblePassScalar(a, n) ? 1 : 0; }

constexpr KernelTable kTable = {.vectorBytes = 0,
                                .fixedBatch = 1,
                                .flaggedBatch = 1,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleScanPass = scanPass,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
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
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted};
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

// Rows of the lane layout for n elements, in `buffer` while they fit it, else in one heap buffer.
class LaneRows {
 public:
  LaneRows(int rows, LaneRow* buffer)
      : heap_(rows > kLaneBufferRows ? new LaneRow[rows] : nullptr), rows_(heap_ ? heap_.get() : buffer) {}
  LaneRow* get() const { return rows_; }

 private:
  std::unique_ptr<LaneRow[]> heap_;
  LaneRow* rows_;
};

bool laneWalkFits(int n, long level1) {
  const int rows = laneRowsFor(n) + 2 * kEdgeRows;
  return rows <= kLaneBufferRows && rows * static_cast<long>(sizeof(LaneRow)) <= level1;
}

int tileStripRows(long level1) { return stripRowsFor(level1, sizeof(LaneRow)); }

static_assert(kLaneBufferRows * sizeof(LaneRow) <= sizeof(PairStackRows) && alignof(LaneRow) <= alignof(PairStackRows));

// The serial pair sort's layouts: the lane walk while its rows fit the stack buffer and the level-1
// cache, which they stream through once per walk; beyond, tiled passes in strips that stay in the
// level-1 cache (faster there than the lane walk streaming its rows from the level-2 cache), on the
// stack while they fit the buffer (so that the programs never allocate), else in a heap buffer of
// the lane layout's size, since the stack cannot hold megabytes and only n sizes it.
PairLayout enterLanes(const Element* a, int n, PairStackRows* stack) {
  LaneRow* rows = reinterpret_cast<LaneRow*>(stack->bytes);
  const int segment = laneRowsFor(n);
  toLanes(a, n, rows, segment);
  return {.kind = PairLayoutKind::lanes,
          .batchSweeps = kWaveSweeps,
          .rows = rows,
          .onHeap = false,
          .segment = segment,
          .stripRows = 0,
          .exchangedAnyway = 0};
}

PairLayout enterTiles(const Element* a, int n, int stripRows, PairStackRows* stack) {
  if (inOrder(a, n)) {
    return {.kind = PairLayoutKind::inOrder,
            .batchSweeps = 1,
            .rows = nullptr,
            .onHeap = false,
            .segment = 0,
            .stripRows = 0,
            .exchangedAnyway = 0};
  }
  const int bufferRows = tileBufferRows<LaneRow>(n), segment = tileRowsFor<LaneRow>(n);
  const bool onHeap = stack == nullptr || bufferRows > kLaneBufferRows;
  LaneRow* rows = onHeap ? new LaneRow[bufferRows] : reinterpret_cast<LaneRow*>(stack->bytes);
  toTiles(a, n, rows, segment);
  return {.kind = PairLayoutKind::tiles,
          .batchSweeps = kTileSweeps,
          .rows = rows,
          .onHeap = onHeap,
          .segment = segment,
          .stripRows = stripRows,
          .exchangedAnyway = 1};
}

// A lane walk, or a tiled pass with the sweeps that exchanged anyway added to its even phases' bits.
std::uint64_t sweepBatch(PairLayout& layout) {
  LaneRow* rows = static_cast<LaneRow*>(layout.rows);
  if (layout.kind == PairLayoutKind::lanes) return laneWalk(rows, layout.segment);
  if (layout.kind == PairLayoutKind::inOrder) return 0;  // its one sweep exchanges nothing
  const std::uint64_t exchanged = tilePass(rows, layout.segment, layout.stripRows) | layout.exchangedAnyway;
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

std::uint64_t tilePasses(Element* a, int n, int passes, int stripRows) {
  const int segment = tileRowsFor<LaneRow>(n);
  const std::unique_ptr<LaneRow[]> rows(new LaneRow[tileBufferRows<LaneRow>(n)]);
  toTiles(a, n, rows.get(), segment);
  std::uint64_t mask = 0;
  for (int p = 0; p < passes; ++p) mask = tilePass(rows.get(), segment, stripRows);
  fromTiles(rows.get(), segment, a, n);
  return mask;
}

constexpr KernelTable kTable = {.vectorBytes = kVectorBytes,
                                .fixedBatch = kFixedRegs * kLanes,
                                .flaggedBatch = kFlaggedRegs * kLanes,
                                .bubblePass = pass,
                                .bubblePassUncounted = uncountedPass,
                                .bubbleScanPass = bubblePassRuns,
                                .bubbleFixedBatch = fixedBatch,
                                .bubbleFlaggedBatch = flaggedBatch,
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
                                .exchangePairs = exchangeBlock,
                                .exchangePairsUncounted = exchangePairsUncounted};
#endif

}  // namespace

extern const KernelTable kernels;
const KernelTable kernels = kTable;

}  // namespace SORTSUITE_TARGET
