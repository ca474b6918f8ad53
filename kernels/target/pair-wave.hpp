// The wavefront of the lane-layout pair sort, for one kernel target: a window of rows walks up the
// segment and runs kWavePhases phases on each row as it passes, so several sweeps cost one trip of
// the rows through the registers. The lane walk runs one wavefront, the tiled pass many in strips.
#pragma once

#ifndef SORTSUITE_TARGET
#error "pair-wave.hpp belongs to a kernel target: include it from kernel-target.cpp only"
#endif

namespace SORTSUITE_TARGET {

// Phases per wavefront (two per sweep): its window of kWavePhases + 1 rows and one change
// accumulator per sweep stay in registers, which fits the 16 vector registers of AVX2 and SSE
// (NEON has 32).
constexpr int kWavePhases = 8;
constexpr int kWaveSweeps = kWavePhases / 2;

// One wavefront step at (even) time t: phase p compare-exchanges rows t-p and t-p+1, p ascending.
// w[k] holds row t - kWavePhases + 1 + k. Phase p records its changes in changed[p / 2] (with
// kEveryPhase, else only the even phases), with kCount only for pairs whose lower row lies in
// [countFrom, countTo].
template <bool kCount, bool kEveryPhase, class Row>
inline void waveStep(Row (&w)[kWavePhases + 1], Row (&changed)[kWaveSweeps], int t, int countFrom, int countTo) {
  for (int p = 0; p < kWavePhases; ++p) {
    const int k = kWavePhases - 1 - p;
    const Row x = w[k], y = w[k + 1];
    const Row lo = x < y ? x : y, hi = x < y ? y : x;
    w[k] = lo;
    w[k + 1] = hi;
    if ((kEveryPhase || p % 2 == 0) && (!kCount || (t - p >= countFrom && t - p <= countTo)))
      changed[p / 2] |= x ^ lo;
  }
}

// Runs the steps from, from + 2, ..., to of one wavefront, its window loaded from the rows before
// the first step and stored back after the last, so that it can stop at any step and go on later.
// Changes are recorded as waveStep<kEveryPhase> says, for pairs whose lower row lies in
// [countFrom, countTo].
template <bool kEveryPhase, class Row>
inline void waveRun(Row* rows, Row (&changed)[kWaveSweeps], int from, int to, int countFrom, int countTo) {
  Row w[kWavePhases + 1];
  for (int k = 0; k <= kWavePhases; ++k) w[k] = rows[from - kWavePhases + 1 + k];
  auto advance = [&](int t) {
    // Rows t-kWavePhases-1 and t-kWavePhases are done; rows t and t+1 enter the window.
    rows[t - kWavePhases - 1] = w[0];
    rows[t - kWavePhases] = w[1];
    for (int k = 0; k + 2 <= kWavePhases; ++k) w[k] = w[k + 2];
    w[kWavePhases - 1] = rows[t];
    w[kWavePhases] = rows[t + 1];
  };
  // Steps from steadyFrom to steadyTo see only pairs that are counted.
  const int steadyFrom = countFrom + kWavePhases, steadyTo = to < countTo ? to : countTo;
  waveStep<true, kEveryPhase>(w, changed, from, countFrom, countTo);
  int t = from + 2;
  for (; t <= to && t < steadyFrom; t += 2) {
    advance(t);
    waveStep<true, kEveryPhase>(w, changed, t, countFrom, countTo);
  }
  for (; t <= steadyTo; t += 2) {
    advance(t);
    waveStep<false, kEveryPhase>(w, changed, t, countFrom, countTo);
  }
  for (; t <= to; t += 2) {
    advance(t);
    waveStep<true, kEveryPhase>(w, changed, t, countFrom, countTo);
  }
  for (int k = 0; k <= kWavePhases; ++k) rows[to - kWavePhases + 1 + k] = w[k];
}

}  // namespace SORTSUITE_TARGET
