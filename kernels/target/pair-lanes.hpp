// The odd-even transposition sort in a lane layout, for one kernel target: the array is cut into
// kLanes segments that sit side by side in the lanes of a vector row, so both phases become
// lane-wise min and max of neighbouring rows, and several sweeps run in one cache-resident
// wavefront over the rows.
#pragma once

#include "element.hpp"
#include "pair-wave.hpp"
#include "vector-lanes.hpp"

namespace SORTSUITE_TARGET {

using LaneRow = Vec;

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

// Runs kWavePhases phases (kWaveSweeps sweeps) over the segment rows in place; returns a bit mask
// with bit k set when sweep k of the walk exchanged some pair. Out of line, with the wavefront
// inlined into it, as the walk was when its rate was measured.
[[gnu::noinline]] inline unsigned laneWalk(LaneRow* rows, int segment) {
  fillEdges(rows, segment);
  // Phase p covers the pairs first-p .. last-p: a staircase that stays inside the edge rows, where
  // wrong values may arise but cannot reach the segment's own rows within kWavePhases phases.
  constexpr int first = kWavePhases;
  const int last = kEdgeRows + segment + kWavePhases;
  const int countFrom = kEdgeRows, countTo = kEdgeRows + segment - 1;
  LaneRow changed[kWaveSweeps] = {};
  waveRun<true>(rows, changed, first, last, countFrom, countTo);
  unsigned mask = 0;
  for (int s = 0; s < kWaveSweeps; ++s)
    if (anyLane(changed[s])) mask |= 1u << s;
  return mask;
}

// Rows of the lane buffer that the serial sort keeps on its stack, and the longest array it takes.
constexpr int kLaneBufferRows = (1 << 17) / kLanes + 2 * kEdgeRows;
constexpr int kLaneSortMaxLength = (kLaneBufferRows - 2 * kEdgeRows) * kLanes;

// Sorts a[0..n) in the lane layout, kWaveSweeps sweeps per walk, and stops at the first sweep
// that exchanges nothing; returns the sweeps, counting that last one. Needs
// n <= kLaneSortMaxLength.
inline int laneSort(Element* a, int n) {
  LaneRow rows[kLaneBufferRows];
  const int segment = laneRowsFor(n);
  toLanes(a, n, rows, segment);
  int sweeps = 0;
  for (;;) {
    const unsigned exchanged = laneWalk(rows, segment);
    const int quiet = __builtin_ctz(~exchanged);  // the walk's first sweep without an exchange
    if (quiet < kWaveSweeps) {
      sweeps += quiet + 1;
      break;
    }
    sweeps += kWaveSweeps;
  }
  fromLanes(rows, segment, a, n);
  return sweeps;
}

}  // namespace SORTSUITE_TARGET
