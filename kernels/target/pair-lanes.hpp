// The odd-even transposition sort in a lane layout, for one kernel target: the array is cut into
// kLanes segments that sit side by side in the lanes of a vector row, so both phases become
// lane-wise min and max of neighbouring rows, and several sweeps run in one cache-resident
// wavefront over the rows.
#pragma once

#include "element.hpp"
#include "vector-lanes.hpp"

namespace SORTSUITE_TARGET {

using LaneRow = Vec;

// Phases per walk over the rows (two per sweep): the wavefront keeps kWavePhases + 1 rows and one
// change accumulator per sweep in registers, which fits the 16 vector registers of AVX2 and SSE
// (NEON has 32).
constexpr int kWavePhases = 8;
constexpr int kWaveSweeps = kWavePhases / 2;

// Rows copied from the neighbouring segments above and below each segment before a walk: a row's
// value after kWavePhases phases depends on the kWavePhases rows on either side of it, and the
// wavefront's own start and end need as many again.
constexpr int kEdgeRows = 2 * kWavePhases;

// Rows of one segment for n elements: even, so that a row's parity is its elements' parity, and
// at least kEdgeRows, so that the edges of a segment come from its direct neighbours.
constexpr int laneRowsFor(int n) {
  const int rows = (n + kLanes - 1) / kLanes;
  const int even = rows + (rows & 1);
  return even > kEdgeRows ? even : kEdgeRows;
}

// Copies a[0..n) into rows[kEdgeRows .. kEdgeRows + segment): element s * segment + r goes to lane s
// of row kEdgeRows + r, as a lane value; places past n hold 65535, which never moves and never
// exchanges.
inline void toLanes(const Element* a, int n, LaneRow* rows, int segment) {
  for (int r = 0; r < segment; ++r) {
    for (int s = 0; s < kLanes; ++s) {
      const int i = s * segment + r;
      rows[kEdgeRows + r][s] = toLane(i < n ? a[i] : Element{0xFFFF});
    }
  }
}

// Copies the segments back into a[0..n).
inline void fromLanes(const LaneRow* rows, int segment, Element* a, int n) {
  for (int r = 0; r < segment; ++r) {
    for (int s = 0; s < kLanes; ++s) {
      const int i = s * segment + r;
      if (i < n) a[i] = fromLane(rows[kEdgeRows + r][s]);
    }
  }
}

// Fills the edge rows of every segment from its neighbours: below from the top of the segment in
// the lane before (0 below the array, never exchanged), above from the bottom of the segment in
// the lane after (65535 above it).
inline void fillEdges(LaneRow* rows, int segment) {
  const LaneRow zero = splat(toLane(0)), top = splat(toLane(0xFFFF));
  for (int j = 0; j < kEdgeRows; ++j) {
    rows[j] = shiftUpOne(rows[segment + j], zero);
    rows[kEdgeRows + segment + j] = shiftDownOne(rows[kEdgeRows + j], top);
  }
}

// One wavefront step at (even) time t: phase p compare-exchanges rows t-p and t-p+1, p ascending.
// w[k] holds row t - kWavePhases + 1 + k. With kCount, a phase's changes are recorded only for
// pairs whose lower row lies in [countFrom, countTo].
template <bool kCount>
inline void waveStep(LaneRow (&w)[kWavePhases + 1], LaneRow (&changed)[kWaveSweeps], int t, int countFrom,
                     int countTo) {
  for (int p = 0; p < kWavePhases; ++p) {
    const int k = kWavePhases - 1 - p;
    const LaneRow x = w[k], y = w[k + 1];
    const LaneRow lo = min(x, y), hi = max(x, y);
    w[k] = lo;
    w[k + 1] = hi;
    if (!kCount || (t - p >= countFrom && t - p <= countTo)) changed[p / 2] |= x ^ lo;
  }
}

// Runs kWavePhases phases (kWaveSweeps sweeps) over the segment rows in place; returns a bit mask
// with bit k set when sweep k of the walk exchanged some pair.
inline unsigned laneWalk(LaneRow* rows, int segment) {
  fillEdges(rows, segment);
  // Phase p covers the pairs first-p .. last-p: a staircase that stays inside the edge rows, where
  // wrong values may arise but cannot reach the segment's own rows within kWavePhases phases.
  constexpr int first = kWavePhases;
  const int last = kEdgeRows + segment + kWavePhases;
  const int countFrom = kEdgeRows, countTo = kEdgeRows + segment - 1;
  LaneRow w[kWavePhases + 1];
  LaneRow changed[kWaveSweeps] = {};
  for (int k = 0; k <= kWavePhases; ++k) w[k] = rows[first - kWavePhases + 1 + k];
  auto advance = [&](int t) {
    // Rows t-kWavePhases-1 and t-kWavePhases are final; rows t and t+1 enter the window.
    rows[t - kWavePhases - 1] = w[0];
    rows[t - kWavePhases] = w[1];
    for (int k = 0; k + 2 <= kWavePhases; ++k) w[k] = w[k + 2];
    w[kWavePhases - 1] = rows[t];
    w[kWavePhases] = rows[t + 1];
  };
  const int steadyFrom = countFrom + kWavePhases, steadyTo = countTo;  // every phase counted
  waveStep<true>(w, changed, first, countFrom, countTo);
  int t = first + 2;
  for (; t < steadyFrom; t += 2) {
    advance(t);
    waveStep<true>(w, changed, t, countFrom, countTo);
  }
  for (; t <= steadyTo; t += 2) {
    advance(t);
    waveStep<false>(w, changed, t, countFrom, countTo);
  }
  for (; t <= last; t += 2) {
    advance(t);
    waveStep<true>(w, changed, t, countFrom, countTo);
  }
  for (int k = 0; k <= kWavePhases; ++k) rows[last - kWavePhases + 1 + k] = w[k];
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
