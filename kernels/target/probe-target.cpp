// The probe half of one kernel target (probe-targets.hpp): the peak, the unit probes and the pair
// layouts' whole walks and passes that the tools, benchmarks and tests time and check beside the
// programs' kernels, compiled once per target as kernel-target.cpp is, in the same namespace.
#include "probe-targets.hpp"

#if !defined(SORTSUITE_SCALAR_TARGET)
#include <memory>

#include "pair-lanes.hpp"
#include "pair-tiles.hpp"
#include "vector-lanes.hpp"
#endif

namespace SORTSUITE_TARGET {
namespace {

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

constexpr ProbeTable kTable = {.vectorBytes = 0,
                               .laneSortMaxLength = 0,
                               .laneWalks = nullptr,
                               .laneWalkSweeps = 0,
                               .tilePasses = nullptr,
                               .tilePassSweeps = 0,
                               .tileEdgeLength = 0,
                               .sweepLanePairs = nullptr,
                               .peakCompareExchanges = peakCompareExchanges,
                               .unitProbe = nullptr};
#else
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

constexpr ProbeTable kTable = {.vectorBytes = kVectorBytes,
                               .laneSortMaxLength = kLaneSortMaxLength,
                               .laneWalks = laneWalks,
                               .laneWalkSweeps = kWaveSweeps,
                               .tilePasses = tilePasses,
                               .tilePassSweeps = kTileSweeps,
                               .tileEdgeLength = kTileEdgeRows * kLanes,
                               .sweepLanePairs = lanePairsPerSweep,
                               .peakCompareExchanges = peakCompareExchanges,
                               .unitProbe = unitProbe};
#endif

}  // namespace

extern const ProbeTable probes;
const ProbeTable probes = kTable;

}  // namespace SORTSUITE_TARGET
