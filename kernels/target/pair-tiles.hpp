// The lane-layout odd-even transposition sort for arrays whose rows outgrow the caches: a pass
// runs kTileWaves wavefronts of kWavePhases phases one behind the other, strip by strip over
// rows that stay in the level-1 cache, so the rows travel from the outer caches once per
// kTileSweeps sweeps. Compiled into each kernel target's namespace, on the lane walk's rows, edges
// and wavefront (pair-lanes.hpp).
// A phase leaves its own pairs in order, so when the next phase exchanges nothing the array is
// sorted: from the sort's second sweep on, a sweep exchanges exactly when its even phase does, and
// only the even phases record their exchanges.
#pragma once

#include <algorithm>
#include <cstdint>

#include "element.hpp"
#include "pair-lanes.hpp"

#ifndef SORTSUITE_TARGET
#error "pair-tiles.hpp belongs to a kernel target: include it from kernel-target.cpp only"
#endif

namespace SORTSUITE_TARGET {

// Wavefronts per pass; the pass makes kTileSweeps sweeps and reports them in one 64-bit mask.
constexpr int kTileWaves = 16;
constexpr int kTilePhases = kTileWaves * kWavePhases;
constexpr int kTileWaveSweeps = kWaveSweeps;
constexpr int kTileSweeps = kTilePhases / 2;
static_assert(kTileSweeps <= 64);

// Rows copied from the neighbouring segments on either side of each segment before a pass: a row's
// value after kTilePhases phases depends on the kTilePhases rows on either side of it, and the
// pass's staircase of phases needs as many again.
constexpr int kTileEdgeRows = 2 * kTilePhases;

// Steps by which a wavefront stops behind the one before it in a strip: it reads rows up to its
// step + 1, and after step t the one before has made all its phases on the rows up to
// t - kWavePhases + 2.
constexpr int kWaveLag = kWavePhases;

// Rows of one strip for a level-1 cache of `level1` bytes: the strip, the rows that the lagging
// wavefronts still work on and their windows fill half of it, leaving room for its associativity.
inline int stripRowsFor(long level1, long rowBytes) {
  const long rows = level1 / 2 / rowBytes - (kTileWaves - 1) * kWaveLag - kWindow;
  return static_cast<int>(std::max(2L, rows & ~1L));
}

// Rows of one segment for n elements, and of the buffer that a tiled sort of n elements works in:
// the segment and its edges.
constexpr int tileRowsFor(int n) { return segmentRows(n, kTileEdgeRows); }
constexpr int tileBufferRows(int n) { return tileRowsFor(n) + 2 * kTileEdgeRows; }
inline void toTiles(const Element* a, int n, LaneRow* rows, int segment) {
  toSegments(a, n, rows + kTileEdgeRows, segment);
}
inline void fromTiles(const LaneRow* rows, int segment, Element* a, int n) {
  fromSegments(rows + kTileEdgeRows, segment, a, n);
}

// Runs the phases of `waves` wavefronts (waves * kTileWaveSweeps sweeps; kTileWaves make a whole
// pass) over the segment rows in place, in strips of stripRows steps (even), the phases that
// kRecords names recording; returns the wavefronts' records, changed[k][s] for sweep s of wavefront
// k. With `saved`, first copies each segment row there before the pass changes it. Fewer wavefronts
// than a whole pass's need no fewer edge rows: they are the first of the pass's staircase.
template <Records kRecords>
void tileWaves(LaneRow* rows, int segment, int stripRows, int waves, LaneRow* saved,
               LaneRow (&changed)[kTileWaves][kTileWaveSweeps]) {
  fillEdges(rows, segment, kTileEdgeRows);
  // Wavefront k makes phases k * kWavePhases and on, at steps first - k * kWavePhases to
  // last - k * kWavePhases: together one staircase of kTilePhases phases that starts and ends
  // inside the edge rows, where wrong values may arise but cannot reach the segment's own rows.
  constexpr int first = kTilePhases;
  const int last = kTileEdgeRows + segment + kTilePhases;
  const int countFrom = kTileEdgeRows, countTo = kTileEdgeRows + segment - 1;
  int next[kTileWaves] = {};
  for (int k = 0; k < waves; ++k) next[k] = first - k * kWavePhases;
  const int trailing = waves - 1;
  int savedTo = countFrom;  // the segment rows below it are saved
  for (int bound = first; next[trailing] <= last - trailing * kWavePhases; bound += stripRows) {
    // The first wavefront reads the rows up to bound + 1 in this strip, the others fewer.
    if (saved != nullptr) {
      for (const int upTo = std::min(bound + 2, countTo + 1); savedTo < upTo; ++savedTo)
        saved[savedTo - countFrom] = rows[savedTo];
    }
    for (int k = 0; k < waves; ++k) {
      const int to = std::min(bound - k * kWaveLag, last - k * kWavePhases);
      if (to < next[k]) continue;  // not started yet, or done
      waveRun<kRecords>(rows, changed[k], next[k], to, countFrom, countTo);
      next[k] = to + 2;
    }
  }
}

// Runs `waves` wavefronts (waves * kTileWaveSweeps sweeps) over the segment rows in place, in strips
// of stripRows steps (even); returns a mask with bit k set when the even phase of sweep k of the
// pass exchanged, which is when the sweep exchanged unless it is the sort's first.
//
// With `saved` (room for the segment's rows), the pass records only the last sweep of each
// wavefront, one record a step where the even phases take four: when each of those exchanged, so
// did every sweep of the pass (the sweeps that exchange come first), and the mask has all its bits,
// the first included, which is then the first sweep's exchange, not its even phase's. Else the pass
// is the one with the sort's first sweep without an exchange, and it runs again from the rows saved
// before it, recording every even phase, for the exact mask: once per sort.
//
// Flattened: called from several places (the layout's batches, tilePasses), GCC kept the wavefront's
// run out of line, which cost the sort 5%.
__attribute__((flatten)) inline std::uint64_t tilePass(LaneRow* rows, int segment, int stripRows,
                                                       int waves = kTileWaves, LaneRow* saved = nullptr) {
  LaneRow changed[kTileWaves][kTileWaveSweeps] = {};
  const int sweeps = waves * kTileWaveSweeps;
  if (saved != nullptr) {
    tileWaves<Records::lastEven>(rows, segment, stripRows, waves, saved, changed);
    int busy = 0;
    while (busy < waves && anyLane(changed[busy][kTileWaveSweeps - 1])) ++busy;
    if (busy == waves) return sweeps == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << sweeps) - 1;
    for (int r = 0; r < segment; ++r) rows[kTileEdgeRows + r] = saved[r];
    for (auto& wave : changed)
      for (LaneRow& sweep : wave) sweep = LaneRow{};
  }
  tileWaves<Records::even>(rows, segment, stripRows, waves, nullptr, changed);
  std::uint64_t mask = 0;
  for (int k = 0; k < waves; ++k) {
    for (int s = 0; s < kTileWaveSweeps; ++s) {
      if (anyLane(changed[k][s])) mask |= std::uint64_t{1} << (k * kTileWaveSweeps + s);
    }
  }
  return mask;
}

}  // namespace SORTSUITE_TARGET
