// Compare-exchange rates of the serial pair-sort kernels against the array's length, 12,500 to
// 16,000,000 elements: the textbook loop, the phase kernels, the lane walk and the tiled passes,
// each over a fixed number of sweeps from the suite's fill, as whole sorts are too long at 4M; and
// whole serial sorts on both sides of the switch from the lane walk to the tiles.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "fill.hpp"
#include "pair-kernels.hpp"
#include "pair-lanes.hpp"
#include "pair-tiles.hpp"
#include "textbook.hpp"

namespace {

constexpr int kSweeps = 2 * kTileSweeps;  // per measurement: two tiled passes, 32 lane walks
static_assert(kSweeps % kWaveSweeps == 0);

// The suite's fill at length n: the low 16 bits of rand() from its start state.
std::vector<Element> suiteData(int n) {
  std::vector<Element> a(n);
  std::srand(1);
  fillArray(a.data(), n);
  return a;
}

// Times kSweeps sweeps made by `sweeps` on the layout that `load` makes of fresh data before every
// iteration, outside the timing, and reports compare-exchanges per second.
template <class Load, class Sweeps>
void rate(benchmark::State& state, Load load, Sweeps sweeps) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Element> data = suiteData(n);
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    load(a.data(), n);
    state.ResumeTiming();
    sweeps(a.data(), n);
    benchmark::ClobberMemory();
  }
  const double pairs = 1.0 * kSweeps * (evenPairs(n) + oddPairs(n));
  state.counters["cx_per_s"] = benchmark::Counter(pairs * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void inPlace(Element*, int) {}

// The textbook loop.
void BM_Textbook(benchmark::State& state) {
  rate(state, inPlace, [](Element* a, int n) {
    for (int s = 0; s < kSweeps; ++s) {
      textbookPairs(a, evenPairs(n));
      textbookPairs(a + 1, oddPairs(n));
    }
  });
}

// The branch-free phase kernels, which the serial sort ran beyond the lane walk's stack buffer.
void BM_Phases(benchmark::State& state) {
  rate(state, inPlace, [](Element* a, int n) {
    for (int s = 0; s < kSweeps; ++s) {
      evenPhase(a, n);
      oddPhase(a, n);
    }
  });
}

// Lane walks, kWaveSweeps sweeps per walk over all the rows; beyond the stack buffer's 131,072
// elements in a buffer on the heap.
void BM_LaneWalks(benchmark::State& state) {
  const int segment = laneRowsFor(static_cast<int>(state.range(0)));
  const std::unique_ptr<LaneRow[]> rows(new LaneRow[segment + 2 * kEdgeRows]);
  rate(
      state, [&](Element* a, int n) { toLanes(a, n, rows.get(), segment); },
      [&](Element*, int) {
        for (int w = 0; w < kSweeps / kWaveSweeps; ++w) benchmark::DoNotOptimize(laneWalk(rows.get(), segment));
      });
}

// Tiled passes, kTileSweeps sweeps per pass in strips sized for the machine's level-1 cache.
void BM_TiledPasses(benchmark::State& state) {
  const int segment = tileRowsFor<LaneRow>(static_cast<int>(state.range(0)));
  const int strip = stripRowsFor(machineCaches().level1, sizeof(LaneRow));
  const std::unique_ptr<LaneRow[]> rows(new LaneRow[segment + 2 * kTileEdgeRows]);
  rate(
      state, [&](Element* a, int n) { toTiles(a, n, rows.get(), segment); },
      [&](Element*, int) {
        for (int p = 0; p < kSweeps / kTileSweeps; ++p) benchmark::DoNotOptimize(tilePass(rows.get(), segment, strip));
      });
  state.counters["strip_rows"] = strip;
}

// Lengths from 12,500 to 16,000,000: the lane walk's largest stack-buffer length among them, and
// one whose rows (32 MB) outgrow a 32 MiB level-3 cache.
void lengths(benchmark::internal::Benchmark* b) {
  b->ArgName("n");
  for (const int n : {12500, 25000, 50000, 100000, 131072, 200000, 400000, 1000000, 2000000, 4000000, 16000000}) {
    b->Arg(n);
  }
}

// One whole sort by the serial sort as the programs call it, with its time per n^2, which the
// method keeps constant, and its sweeps.
void BM_SerialSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Element> data = suiteData(n);
  std::vector<Element> a;
  int sweeps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    state.ResumeTiming();
    sweeps = pairSortSerial(a.data(), n);
  }
  state.counters["sweeps"] = sweeps;
  state.counters["s_per_n2"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Textbook)->Apply(lengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phases)->Apply(lengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneWalks)->Apply(lengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledPasses)->Apply(lengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialSort)->ArgName("n")->Arg(100000)->Arg(200000)->Arg(300001)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
