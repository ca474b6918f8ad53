// Compare-exchange kernels of the odd-even transposition sort, written without branches so that
// the compiler vectorizes them, and the serial sort built from them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "element.hpp"
#include "pair-lanes.hpp"

// Compare-exchanges p[0] and p[1]; returns the bits that changed, nonzero exactly when they swapped.
// The pair is one 32-bit word v with p[0] in its low half (little-endian x86-64); as unsigned words
// the larger of v and v with its halves exchanged is the one whose high half holds the larger
// element, which is the ordered pair, so the exchange is a rotate and a maximum.
inline std::uint32_t exchangePair(Element* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  const std::uint32_t w = std::max(v, std::rotr(v, 16));
  std::memcpy(p, &w, sizeof w);
  return v ^ w;
}

// Compare-exchanges the pairs (p[2k], p[2k+1]) for 0 <= k < pairs; nonzero when any swapped.
inline std::uint32_t exchangePairs(Element* p, int pairs) {
  std::uint32_t changed = 0;
  for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
  return changed;
}

// Pair counts of the two phases over n elements: (0,1), (2,3), ... and (1,2), (3,4), ...
constexpr int evenPairs(int n) { return n / 2; }
constexpr int oddPairs(int n) { return n > 0 ? (n - 1) / 2 : 0; }

// The even phase of a[0..n); true when it exchanged.
inline bool evenPhase(Element* a, int n) { return exchangePairs(a, evenPairs(n)) != 0; }

// The odd phase of a[0..n); never touches a[0] or a[n-1]; true when it exchanged.
inline bool oddPhase(Element* a, int n) { return exchangePairs(a + 1, oddPairs(n)) != 0; }

// Sorts a[0..n) in place by sweeps of the phase kernels until a sweep exchanges nothing; returns
// the sweeps. The threaded sorts do the same sweeps with the phases spread over a team.
inline int phaseSort(Element* a, int n) {
  int sweeps = 0;
  bool swapped;
  do {
    swapped = evenPhase(a, n);
    swapped |= oddPhase(a, n);
    ++sweeps;
  } while (swapped);
  return sweeps;
}

// Sorts a[0..n) by sweeps (even phase, odd phase) until a sweep exchanges nothing; returns the
// sweeps. Arrays that fit the lane buffer run several sweeps per walk in the lane layout.
inline int pairSortSerial(Element* a, int n) {
  if (laneRowsFor(n) + 2 * kEdgeRows <= kLaneBufferRows) return laneSort(a, n);
  return phaseSort(a, n);
}
