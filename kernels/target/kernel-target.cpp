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
                                .laneSort = nullptr,
                                .laneWalkFits = nullptr,
                                .laneWalks = nullptr,
                                .laneWalkSweeps = 0,
                                .tilePasses = nullptr,
                                .tileSort = nullptr,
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

// The lane walk while its rows fit the stack buffer and the level-1 cache, which they stream through
// once per walk; beyond, tiled passes in strips that stay in the level-1 cache (faster there than
// the lane walk streaming its rows from the level-2 cache), on the stack
// while they fit the buffer (so that the programs never allocate), else in a heap buffer of the
// lane layout's size, since the stack cannot hold megabytes and only n sizes it.
int cacheSort(Element* a, int n, long level1) {
  if (laneWalkFits(n, level1)) return laneSort(a, n);
  LaneRow stack[kLaneBufferRows];
  const LaneRows rows(tileBufferRows<LaneRow>(n), stack);
  return tileSort(a, n, rows.get(), tileStripRows(level1));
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

int heapTileSort(Element* a, int n, int stripRows) {
  const std::unique_ptr<LaneRow[]> rows(new LaneRow[tileBufferRows<LaneRow>(n)]);
  return tileSort(a, n, rows.get(), stripRows);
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
                                .laneSort = cacheSort,
                                .laneWalkFits = laneWalkFits,
                                .laneWalks = laneWalks,
                                .laneWalkSweeps = kWaveSweeps,
                                .tilePasses = tilePasses,
                                .tileSort = heapTileSort,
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
