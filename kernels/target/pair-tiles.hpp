// The lane-layout odd-even transposition sort for arrays whose rows outgrow the caches: a pass
// runs kTileWaves wavefronts of kTileWavePhases phases one behind the other, strip by strip over
// rows that stay in the level-1 cache, so the rows travel from the outer caches once per
// kTileSweeps sweeps.
// Generic over the row type, and compiled into each kernel target's namespace, as its vectors are.
// A phase leaves its own pairs in order, so when the next phase exchanges nothing the array is
// sorted: from the sort's second sweep on, a sweep exchanges exactly when its even phase does, and
// only the even phases record their exchanges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "element.hpp"
#include "inline-step.hpp"

#ifndef SORTSUITE_TARGET
#error "pair-tiles.hpp belongs to a kernel target: include it from kernel-target.cpp only"
#endif

namespace SORTSUITE_TARGET {

// Phases per wavefront, as in the lane walk: its window of kTileWavePhases + 1 rows and one
// change accumulator per sweep stay in registers, which fits the 16 vector registers of x86-64.
constexpr int kTileWavePhases = 8;
constexpr int kTileWaveSweeps = kTileWavePhases / 2;

// Wavefronts per pass; the pass makes kTileSweeps sweeps and reports them in one 64-bit mask.
constexpr int kTileWaves = 16;
constexpr int kTilePhases = kTileWaves * kTileWavePhases;
constexpr int kTileSweeps = kTilePhases / 2;
static_assert(kTileSweeps <= 64);

// Rows copied from the neighbouring segments on either side of each segment before a pass: a row's
// value after kTilePhases phases depends on the kTilePhases rows on either side of it, and the
// pass's staircase of phases needs as many again.
constexpr int kTileEdgeRows = 2 * kTilePhases;

// Steps by which a wavefront stops behind the one before it in a strip: it reads rows up to its
// step + 1, and after step t the one before has made all its phases on the rows up to
// t - kTileWavePhases + 2.
constexpr int kWaveLag = kTileWavePhases;

// Rows of one strip for a level-1 cache of `level1` bytes: the strip, the rows that the lagging
// wavefronts still work on and their windows fill half of it, leaving room for its associativity.
inline int stripRowsFor(long level1, long rowBytes) {
  const long rows = level1 / 2 / rowBytes - (kTileWaves - 1) * kWaveLag - (kTileWavePhases + 1);
  return static_cast<int>(std::max(2L, rows & ~1L));
}

// Rows are GCC vectors of 16-bit lanes. Unsigned lanes hold their elements as they are; signed
// lanes (where the instruction set orders only signed lanes) hold them with the top bit flipped,
// which orders them as signed numbers in the same order. Either way the least and the greatest
// lane value stand for 0 and 65535.
template <class Row>
using RowLane = std::remove_cvref_t<decltype(Row{}[0])>;
template <class Row>
constexpr int kRowLanes = sizeof(Row) / sizeof(RowLane<Row>);
template <class Row>
constexpr Element kLaneFlip = std::is_signed_v<RowLane<Row>> ? 0x8000 : 0;
template <class Row>
constexpr RowLane<Row> kLaneLeast = std::numeric_limits<RowLane<Row>>::min();
template <class Row>
constexpr RowLane<Row> kLaneGreatest = std::numeric_limits<RowLane<Row>>::max();

// Rows of one segment for n elements: even, so that a row's parity is its elements' parity, and at
// least kTileEdgeRows, so that the edges of a segment come from its direct neighbours.
template <class Row>
constexpr int tileRowsFor(int n) {
  const int rows = (n + kRowLanes<Row> - 1) / kRowLanes<Row>;
  const int even = rows + (rows & 1);
  return even > kTileEdgeRows ? even : kTileEdgeRows;
}

// Rows of the buffer that a tiled sort of n elements works in: the segment and its edges.
template <class Row>
constexpr int tileBufferRows(int n) {
  return tileRowsFor<Row>(n) + 2 * kTileEdgeRows;
}

// Copies a[0..n) into rows[kTileEdgeRows .. kTileEdgeRows + segment): element s * segment + r goes
// to lane s of row kTileEdgeRows + r; places past n hold 65535, which never moves or exchanges.
template <class Row>
void toTiles(const Element* a, int n, Row* rows, int segment) {
  for (int s = 0; s < kRowLanes<Row>; ++s) {
    for (int r = 0; r < segment; ++r) {
      const int i = s * segment + r;
      rows[kTileEdgeRows + r][s] = i < n ? static_cast<RowLane<Row>>(a[i] ^ kLaneFlip<Row>) : kLaneGreatest<Row>;
    }
  }
}

// Copies the segments back into a[0..n).
template <class Row>
void fromTiles(const Row* rows, int segment, Element* a, int n) {
  for (int s = 0; s < kRowLanes<Row>; ++s) {
    for (int r = 0; r < segment && s * segment + r < n; ++r) {
      a[s * segment + r] = static_cast<Element>(static_cast<Element>(rows[kTileEdgeRows + r][s]) ^ kLaneFlip<Row>);
    }
  }
}

// Fills the edge rows of every segment from its neighbours: below from the top of the segment in
// the lane before (0 below the array, never exchanged), above from the bottom of the segment in
// the lane after (65535 above it).
template <class Row>
void fillTileEdges(Row* rows, int segment) {
  constexpr int lanes = kRowLanes<Row>;
  for (int j = 0; j < kTileEdgeRows; ++j) {
    Row& below = rows[j];
    Row& above = rows[kTileEdgeRows + segment + j];
    const Row top = rows[segment + j], bottom = rows[kTileEdgeRows + j];
    below[0] = kLaneLeast<Row>;
    for (int s = 1; s < lanes; ++s) below[s] = top[s - 1];
    for (int s = 0; s + 1 < lanes; ++s) above[s] = bottom[s + 1];
    above[lanes - 1] = kLaneGreatest<Row>;
  }
}

// One wavefront step at (even) time t: phase p compare-exchanges rows t-p and t-p+1, p ascending.
// w[k] holds row t - kTileWavePhases + 1 + k. The even phases record their changes in
// changed[p / 2], with kCount only for pairs whose lower row lies in [countFrom, countTo].
template <bool kCount, class Row>
inline void tileStep(Row (&w)[kTileWavePhases + 1], Row (&changed)[kTileWaveSweeps], int t, int countFrom,
                     int countTo) {
  for (int p = 0; p < kTileWavePhases; ++p) {
    const int k = kTileWavePhases - 1 - p;
    const Row x = w[k], y = w[k + 1];
    const Row lo = x < y ? x : y, hi = x < y ? y : x;
    w[k] = lo;
    w[k + 1] = hi;
    if (p % 2 == 0 && (!kCount || (t - p >= countFrom && t - p <= countTo))) changed[p / 2] |= x ^ lo;
  }
}

// Runs the steps from, from + 2, ..., to of one wavefront, its window loaded from the rows before
// the first step and stored back after the last, so that it can stop at any step and go on later.
// The even phases record their changes in `changed` for pairs whose lower row lies in
// [countFrom, countTo]. Inlined into the pass, where `changed` is the pass's own and no store to
// `rows` can reach it, so that it stays in registers across the steps.
template <class Row>
SORTSUITE_INLINE_STEP void waveRun(Row* rows, Row (&changed)[kTileWaveSweeps], int from, int to, int countFrom,
                                   int countTo) {
  Row w[kTileWavePhases + 1];
  for (int k = 0; k <= kTileWavePhases; ++k) w[k] = rows[from - kTileWavePhases + 1 + k];
  auto advance = [&](int t) {
    // Rows t-kTileWavePhases-1 and t-kTileWavePhases are done; rows t and t+1 enter the window.
    rows[t - kTileWavePhases - 1] = w[0];
    rows[t - kTileWavePhases] = w[1];
    for (int k = 0; k + 2 <= kTileWavePhases; ++k) w[k] = w[k + 2];
    w[kTileWavePhases - 1] = rows[t];
    w[kTileWavePhases] = rows[t + 1];
  };
  // Steps from steadyFrom to steadyTo see only pairs that are counted.
  const int steadyFrom = countFrom + kTileWavePhases, steadyTo = std::min(to, countTo);
  tileStep<true>(w, changed, from, countFrom, countTo);
  int t = from + 2;
  for (; t <= to && t < steadyFrom; t += 2) {
    advance(t);
    tileStep<true>(w, changed, t, countFrom, countTo);
  }
  for (; t <= steadyTo; t += 2) {
    advance(t);
    tileStep<false>(w, changed, t, countFrom, countTo);
  }
  for (; t <= to; t += 2) {
    advance(t);
    tileStep<true>(w, changed, t, countFrom, countTo);
  }
  for (int k = 0; k <= kTileWavePhases; ++k) rows[to - kTileWavePhases + 1 + k] = w[k];
}

// Runs kTilePhases phases (kTileSweeps sweeps) over the segment rows in place, in strips of
// stripRows steps (even); returns a mask with bit k set when the even phase of sweep k of the pass
// exchanged, which is when the sweep exchanged unless it is the sort's first.
template <class Row>
std::uint64_t tilePass(Row* rows, int segment, int stripRows) {
  fillTileEdges(rows, segment);
  // Wavefront k makes phases k * kTileWavePhases and on, at steps first - k * kTileWavePhases to
  // last - k * kTileWavePhases: together one staircase of kTilePhases phases that starts and ends
  // inside the edge rows, where wrong values may arise but cannot reach the segment's own rows.
  constexpr int first = kTilePhases;
  const int last = kTileEdgeRows + segment + kTilePhases;
  const int countFrom = kTileEdgeRows, countTo = kTileEdgeRows + segment - 1;
  Row changed[kTileWaves][kTileWaveSweeps] = {};
  int next[kTileWaves];
  for (int k = 0; k < kTileWaves; ++k) next[k] = first - k * kTileWavePhases;
  constexpr int trailing = kTileWaves - 1;
  for (int bound = first; next[trailing] <= last - trailing * kTileWavePhases; bound += stripRows) {
    for (int k = 0; k < kTileWaves; ++k) {
      const int to = std::min(bound - k * kWaveLag, last - k * kTileWavePhases);
      if (to < next[k]) continue;  // not started yet, or done
      waveRun(rows, changed[k], next[k], to, countFrom, countTo);
      next[k] = to + 2;
    }
  }
  std::uint64_t mask = 0;
  for (int k = 0; k < kTileWaves; ++k) {
    for (int s = 0; s < kTileWaveSweeps; ++s) {
      RowLane<Row> any = 0;
      for (int l = 0; l < kRowLanes<Row>; ++l) any |= changed[k][s][l];
      if (any != 0) mask |= std::uint64_t{1} << (k * kTileWaveSweeps + s);
    }
  }
  return mask;
}

// True when a[0..n) is non-decreasing, which the tiled layout's entry tests, as its passes cannot tell
// the first sweep of an array in order from one that exchanges in its odd phase. Here rather than shared, so that no out-of-line copy built
// for this target's instruction set can stand in for code that every CPU runs.
inline bool inOrder(const Element* a, int n) {
  for (int i = 1; i < n; ++i)
    if (a[i - 1] > a[i]) return false;
  return true;
}

}  // namespace SORTSUITE_TARGET
