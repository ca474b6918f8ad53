// The odd-even transposition sort in a lane layout, for one kernel target: the array is cut into
// kLanes segments that sit side by side in the lanes of a vector row, so both phases become
// lane-wise min and max of neighbouring rows, and several sweeps run in one wavefront over the
// rows. The layout, its edge rows and the wavefront serve both the lane walk (here) and the tiled
// passes (pair-tiles.hpp), which differ in how many phases one pass over the rows makes.
#pragma once

#include <algorithm>
#include <utility>

#include "element.hpp"
#include "inline-step.hpp"
#include "vector-lanes.hpp"

namespace SORTSUITE_TARGET {

using LaneRow = Vec;

// Rows of one segment for n elements with `edgeRows` edge rows on either side: even, so that a
// row's parity is its elements' parity, and at least edgeRows, so that the edges of a segment come
// from its direct neighbours.
constexpr int segmentRows(int n, int edgeRows) {
  const int rows = (n + kLanes - 1) / kLanes;
  const int even = rows + (rows & 1);
  return even > edgeRows ? even : edgeRows;
}

// Copies a[0..n) into the segment rows `rows[0 .. segment)`: element s * segment + r goes to lane s
// of row r, as a lane value; places past n hold 65535, which never moves and never exchanges.
inline void toSegments(const Element* a, int n, LaneRow* rows, int segment) {
  for (int s = 0; s < kLanes; ++s) {
    for (int r = 0; r < segment; ++r) {
      const int i = s * segment + r;
      rows[r][s] = toLane(i < n ? a[i] : Element{0xFFFF});
    }
  }
}

// Copies the segment rows back into a[0..n).
inline void fromSegments(const LaneRow* rows, int segment, Element* a, int n) {
  for (int s = 0; s < kLanes; ++s) {
    for (int r = 0; r < segment && s * segment + r < n; ++r) a[s * segment + r] = fromLane(rows[r][s]);
  }
}

// Fills the edgeRows rows below and above the segment rows rows[edgeRows .. edgeRows + segment)
// from the neighbouring segments: below from the top of the segment in the lane before (0 below the
// array, never exchanged), above from the bottom of the segment in the lane after (65535 above it).
inline void fillEdges(LaneRow* rows, int segment, int edgeRows) {
  const LaneRow zero = splat(toLane(0)), top = splat(toLane(0xFFFF));
  for (int j = 0; j < edgeRows; ++j) {
    rows[j] = shiftUpOne(rows[segment + j], zero);
    rows[edgeRows + segment + j] = shiftDownOne(rows[edgeRows + j], top);
  }
}

// Phases per wavefront (two per sweep): its window of kWavePhases + 1 rows and one change
// accumulator per sweep stay in registers, which fits the 16 vector registers of AVX2 and SSE.
constexpr int kWavePhases = 8;
constexpr int kWaveSweeps = kWavePhases / 2;
constexpr int kWindow = kWavePhases + 1;

// Which phases of a wavefront record their changes: all (the lane walk, whose sweeps each need
// both phases), the even ones (the tiled passes: from a sort's second sweep on, a sweep exchanges
// exactly when its even phase does), or only the last sweep's even phase (the tiled passes that
// record one sweep in kWaveSweeps, pair-tiles.hpp).
enum class Records { all, even, lastEven };
constexpr bool recorded(Records records, int phase) {
  return records == Records::all || (records == Records::even && phase % 2 == 0) ||
         (records == Records::lastEven && phase == kWavePhases - 2);
}

// One wavefront step at (even) time t: phase p compare-exchanges rows t-p and t-p+1, p ascending.
// w[k] holds row t - kWavePhases + 1 + k. The phases that kRecords names record their changes in
// changed[p / 2], with kCount only for pairs whose lower row lies in [countFrom, countTo].
template <bool kCount, Records kRecords>
inline void waveStep(LaneRow (&w)[kWindow], LaneRow (&changed)[kWaveSweeps], int t, int countFrom, int countTo) {
  for (int p = 0; p < kWavePhases; ++p) {
    const int k = kWavePhases - 1 - p;
    const LaneRow x = w[k], y = w[k + 1];
    const LaneRow lo = min(x, y), hi = max(x, y);
    w[k] = lo;
    w[k + 1] = hi;
    if (recorded(kRecords, p) && (!kCount || (t - p >= countFrom && t - p <= countTo))) changed[p / 2] |= x ^ lo;
  }
}

// Before step t: rows t-kWavePhases-1 and t-kWavePhases are done and leave the window, whose rows
// move down by two, and rows t and t+1 enter it.
inline void advance(LaneRow* rows, LaneRow (&w)[kWindow], int t) {
  rows[t - kWavePhases - 1] = w[0];
  rows[t - kWavePhases] = w[1];
  for (int k = 0; k + 2 < kWindow; ++k) w[k] = w[k + 2];
  w[kWindow - 2] = rows[t];
  w[kWindow - 1] = rows[t + 1];
}

// The steady steps keep the window as a ring, so that no row moves between registers: at step t
// of rotation kRot, row t - kWavePhases + 1 + k sits in ring[(kRot + k) % kWindow]. Phase kPhase of
// such a step, recording its changes as waveStep's phases do (none without kRecord).
template <bool kRecord, Records kRecords, int kRot, int kPhase>
SORTSUITE_INLINE_STEP void ringPhase(LaneRow (&ring)[kWindow], LaneRow (&changed)[kWaveSweeps]) {
  constexpr int low = (kRot + kWavePhases - 1 - kPhase) % kWindow, high = (low + 1) % kWindow;
  const LaneRow x = ring[low], y = ring[high];
  const LaneRow lo = min(x, y), hi = max(x, y);
  ring[low] = lo;
  ring[high] = hi;
  if constexpr (kRecord && recorded(kRecords, kPhase)) {
    changed[kPhase / 2] = settled(changed[kPhase / 2] | (x ^ lo));  // made here, not at the round's end
  }
}

// Step t at rotation kRot: the two rows that leave before it sit where the two that enter go, so it
// stores them (to `out`) and loads the new ones (from `in`) in place (the rotation grows by two a
// step, and kWindow steps bring it back to where it began), then makes its phases in waveStep's
// order. The walks store and load the same rows; the unit probe of the wavefront (kernel-target.cpp)
// loads from rows that it never stores.
template <bool kRecord, Records kRecords, int kRot, int... kPhase>
SORTSUITE_INLINE_STEP void ringStep(LaneRow* out, const LaneRow* in, LaneRow (&ring)[kWindow],
                                    LaneRow (&changed)[kWaveSweeps], int t, std::integer_sequence<int, kPhase...>) {
  constexpr int enterLow = (kRot + kWavePhases - 1) % kWindow, enterHigh = (kRot + kWavePhases) % kWindow;
  out[t - kWavePhases - 1] = ring[enterLow];
  out[t - kWavePhases] = ring[enterHigh];
  ring[enterLow] = in[t];
  ring[enterHigh] = in[t + 1];
  (ringPhase<kRecord, kRecords, kRot, kPhase>(ring, changed), ...);
}

// kWindow steady steps from t on, with the window w[] (as before advance(rows, w, t)) taken as the
// ring at rotation 0 before step t: step t + 2i has rotation 2(i + 1), and the last one leaves the
// ring at rotation 0 again, so that w[] holds the window as advance() expects it.
template <bool kRecord, Records kRecords, int... kStep>
SORTSUITE_INLINE_STEP void ringRound(LaneRow* out, const LaneRow* in, LaneRow (&w)[kWindow],
                                     LaneRow (&changed)[kWaveSweeps], int t, std::integer_sequence<int, kStep...>) {
  (ringStep<kRecord, kRecords, 2 * (kStep + 1) % kWindow>(out, in, w, changed, t + 2 * kStep,
                                                       std::make_integer_sequence<int, kWavePhases>{}),
   ...);
}

// Runs the steps from, from + 2, ..., to of one wavefront, its window loaded from the rows before
// the first step and stored back after the last, so that it can stop at any step and go on later.
// The phases that kRecords names record their changes in `changed` for pairs whose lower row lies
// in [countFrom, countTo].
template <Records kRecords>
SORTSUITE_INLINE_STEP void waveRun(LaneRow* rows, LaneRow (&changed)[kWaveSweeps], int from, int to, int countFrom, int countTo) {
  // The changes gather in a copy of the caller's, which no store to `rows` can reach, so that they
  // stay in registers whether or not the compiler inlines the run.
  LaneRow seen[kWaveSweeps], w[kWindow];
  for (int s = 0; s < kWaveSweeps; ++s) seen[s] = changed[s];
  for (int k = 0; k < kWindow; ++k) w[k] = rows[from - kWavePhases + 1 + k];
  // Steps from steadyFrom to steadyTo see only pairs that are counted.
  const int steadyFrom = countFrom + kWavePhases, steadyTo = std::min(to, countTo);
  waveStep<true, kRecords>(w, seen, from, countFrom, countTo);
  int t = from + 2;
  for (; t <= to && t < steadyFrom; t += 2) {
    advance(rows, w, t);
    waveStep<true, kRecords>(w, seen, t, countFrom, countTo);
  }
  // Shifted by two rows a step, the window would cost a register copy for most of its rows every
  // step, each taking a vector unit's slot from the minimums and maximums: the ring moves none.
  for (; t + 2 * (kWindow - 1) <= steadyTo; t += 2 * kWindow)
    ringRound<true, kRecords>(rows, rows, w, seen, t, std::make_integer_sequence<int, kWindow>{});
  for (; t <= steadyTo; t += 2) {
    advance(rows, w, t);
    waveStep<false, kRecords>(w, seen, t, countFrom, countTo);
  }
  for (; t <= to; t += 2) {
    advance(rows, w, t);
    waveStep<true, kRecords>(w, seen, t, countFrom, countTo);
  }
  for (int k = 0; k < kWindow; ++k) rows[to - kWavePhases + 1 + k] = w[k];
  for (int s = 0; s < kWaveSweeps; ++s) changed[s] = seen[s];
}

// Lane pairs that one sweep of a wavefront sort compares for n elements, with edgeRows edge rows
// on either side of each segment: the wavefront steps from the first edge row to the last, so its
// two phases a sweep cover the segment, both edges and one row pair more in every lane.
constexpr double sweepLanePairs(int n, int edgeRows) {
  return static_cast<double>(segmentRows(n, edgeRows) + edgeRows + 2) * kLanes;
}

// The lane walk: kWavePhases phases (kWaveSweeps sweeps) per walk over the rows, with kEdgeRows rows
// copied from the neighbouring segments above and below each segment before a walk: a row's value
// after kWavePhases phases depends on the kWavePhases rows on either side of it, and the
// wavefront's own start and end need as many again.
constexpr int kEdgeRows = 2 * kWavePhases;
constexpr int laneRowsFor(int n) { return segmentRows(n, kEdgeRows); }
inline void toLanes(const Element* a, int n, LaneRow* rows, int segment) { toSegments(a, n, rows + kEdgeRows, segment); }
inline void fromLanes(const LaneRow* rows, int segment, Element* a, int n) {
  fromSegments(rows + kEdgeRows, segment, a, n);
}

// Runs kWavePhases phases (kWaveSweeps sweeps) over the segment rows in place; returns a bit mask
// with bit k set when sweep k of the walk exchanged some pair.
inline unsigned laneWalk(LaneRow* rows, int segment) {
  fillEdges(rows, segment, kEdgeRows);
  // Phase p covers the pairs first-p .. last-p: a staircase that stays inside the edge rows, where
  // wrong values may arise but cannot reach the segment's own rows within kWavePhases phases.
  LaneRow changed[kWaveSweeps] = {};
  waveRun<Records::all>(rows, changed, kWavePhases, kEdgeRows + segment + kWavePhases, kEdgeRows, kEdgeRows + segment - 1);
  unsigned mask = 0;
  for (int s = 0; s < kWaveSweeps; ++s)
    if (anyLane(changed[s])) mask |= 1u << s;
  return mask;
}

// Rows of the lane buffer that the serial sort's caller keeps in its scratch (PairScratchRows), and the
// longest array the lane layout takes there.
constexpr int kLaneBufferRows = (1 << 17) / kLanes + 2 * kEdgeRows;
constexpr int kLaneSortMaxLength = (kLaneBufferRows - 2 * kEdgeRows) * kLanes;

}  // namespace SORTSUITE_TARGET
