// Compare-exchange rates of the serial pair-sort kernels against the array's length, 12,500 to
// 4,000,000 elements: the textbook loop, the phase kernels, and the lane walk and the tiled passes of
// the kernel target that runs, each over a fixed number of sweeps from the suite's fill, as whole
// sorts are too long at 4M; and pairs-serial's own sort, built for lengths on both sides of the
// switch from the lane walk to the tiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "fill.hpp"
#include "kernel-targets.hpp"
#include "probe-targets.hpp"
#include "pair-kernels.hpp"
#include "textbook.hpp"

extern Element serial100000A[], serial200000A[], serial300001A[];
void serial100000Sort();
void serial200000Sort();
void serial300001Sort();

namespace {

// Sweeps per measurement of the scalar loops; the lane walks and the tiled passes make 8 times as
// many, since they change the layout of the array and back inside the timing, which that hides.
constexpr int kSweeps = 128;
constexpr int kLayoutSweeps = 8 * kSweeps;

// The suite's fill at length n: the low 16 bits of rand() from its start state.
std::vector<Element> suiteData(int n) {
  std::vector<Element> a(n);
  std::srand(1);
  fillArray(a.data(), n);
  return a;
}

// Times `sweeps` sweeps made by `run` on fresh data copied before every iteration, outside the
// timing, and reports compare-exchanges per second.
template <class Run>
void rate(benchmark::State& state, int sweeps, Run run) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Element> data = suiteData(n);
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    state.ResumeTiming();
    run(a.data(), n);
    benchmark::ClobberMemory();
  }
  const double pairs = 1.0 * sweeps * (evenPairs(n) + oddPairs(n));
  state.counters["cx_per_s"] = benchmark::Counter(pairs * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// The textbook loop.
void BM_Textbook(benchmark::State& state) {
  rate(state, kSweeps, [](Element* a, int n) {
    for (int s = 0; s < kSweeps; ++s) {
      textbookPairs(a, evenPairs(n));
      textbookPairs(a + 1, oddPairs(n));
    }
  });
}

// The branch-free phase kernels, which the serial sort ran beyond the lane walk's stack buffer.
void BM_Phases(benchmark::State& state) {
  rate(state, kSweeps, [](Element* a, int n) {
    for (int s = 0; s < kSweeps; ++s) {
      evenPhase(a, n);
      oddPhase(a, n);
    }
  });
}

// Lane walks, a few sweeps per walk over all the rows; beyond the stack buffer's length in a buffer
// on the heap.
void BM_LaneWalks(benchmark::State& state) {
  const ProbeTable& probes = activeProbes();
  if (probes.laneWalks == nullptr) return state.SkipWithError("the kernel target has no lane walk");
  rate(state, kLayoutSweeps,
       [&probes](Element* a, int n) {
         benchmark::DoNotOptimize(probes.laneWalks(a, n, kLayoutSweeps / probes.laneWalkSweeps));
       });
}

// Tiled passes, many sweeps per pass in strips sized for the machine's level-1 cache.
void BM_TiledPasses(benchmark::State& state) {
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  if (probes.tilePasses == nullptr) return state.SkipWithError("the kernel target has no tiled passes");
  const int strip = k.tileStripRows(machineLevel1());
  rate(state, kLayoutSweeps, [&probes, strip](Element* a, int n) {
    benchmark::DoNotOptimize(probes.tilePasses(a, n, kLayoutSweeps / probes.tilePassSweeps, strip));
  });
  state.counters["strip_rows"] = strip;
}

// Lengths from 12,500 to 4,000,000, with the lane walk's largest stack-buffer length on AVX2.
void lengths(benchmark::internal::Benchmark* b) {
  b->ArgName("n");
  for (const int n : {12500, 25000, 50000, 100000, 131072, 200000, 400000, 1000000, 2000000, 4000000}) {
    b->Arg(n);
  }
}

// pairs-serial's own sort built for the lengths of BM_SerialSort, linked in under their prefixes
// (bench/pairs.cmake).
struct SerialBuild {
  int n;
  Element* a;
  void (*sort)();
};
const SerialBuild kSerialBuilds[] = {{100000, serial100000A, serial100000Sort},
                                     {200000, serial200000A, serial200000Sort},
                                     {300001, serial300001A, serial300001Sort}};

// One whole sort by pairs-serial's own sort, with its time per n^2, which the method keeps constant.
void BM_SerialSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Element> data = suiteData(n);
  const SerialBuild* build = std::find_if(std::begin(kSerialBuilds), std::end(kSerialBuilds),
                                          [n](const SerialBuild& b) { return b.n == n; });
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(data.begin(), data.end(), build->a);
    state.ResumeTiming();
    build->sort();
  }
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
