// The pair sorts at N = 100,000 on the suite's data: the textbook loops against the phase kernels
// and the lane wavefront, the threaded sorts against their fork-join floor, and the probe of one
// empty parallel region that the floor is made of.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fill.hpp"
#include "pair-kernels.hpp"
#include "pair-lanes.hpp"
#include "pair-sort-threads.hpp"
#include "textbook.hpp"

namespace {

constexpr int kN = 100000;
constexpr int kPairsPerSweep = kN / 2 + (kN - 1) / 2;
constexpr int kKernelSweeps = 64;     // sweeps per kernel measurement, from the start of the sort
constexpr int kProbeRegions = 200;    // empty regions per probe sample
constexpr int kProbeSamples = 41;     // samples per probe; the median is reported

using Clock = std::chrono::steady_clock;

// The suite's data: the low 16 bits of rand() from its start state.
const std::vector<Element>& suiteData() {
  static const std::vector<Element> data = [] {
    std::vector<Element> a(kN);
    std::srand(1);
    fillArray(a.data(), kN);
    return a;
  }();
  return data;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Team size for a benchmark argument: 0 stands for the runtime's default.
int teamSize(int arg) {
  static const int defaultTeam = omp_get_max_threads();
  return arg == 0 ? defaultTeam : arg;
}

// What a probe region holds: nothing, or only the flag traffic of one of the threaded sorts.
enum class Probe { kEmpty, kSharedFlag, kReductionFold };

// Time of one parallel region of the given kind with the current team size, EPCC style: a warm-up
// sample, then kProbeSamples samples of kProbeRegions regions each; the median sample and the mean.
struct RegionTime {
  double median, mean;
};

template <Probe kind>
RegionTime regionSeconds() {
  std::vector<double> samples;
  std::int8_t flag = 0;
  for (int s = 0; s <= kProbeSamples; ++s) {
    const auto start = Clock::now();
    for (int r = 0; r < kProbeRegions; ++r) {
      if constexpr (kind == Probe::kEmpty) {
#pragma omp parallel
        benchmark::ClobberMemory();
      } else if constexpr (kind == Probe::kSharedFlag) {
#pragma omp parallel shared(flag)
        {
#pragma omp atomic write relaxed
          flag = 1;
        }
      } else {
#pragma omp parallel reduction(max : flag)
        flag = 1;
      }
    }
    if (s > 0) samples.push_back(seconds(start) / kProbeRegions);
  }
  benchmark::DoNotOptimize(flag);
  double sum = 0;
  for (const double t : samples) sum += t;
  std::nth_element(samples.begin(), samples.begin() + kProbeSamples / 2, samples.end());
  return {samples[kProbeSamples / 2], sum / kProbeSamples};
}

// The smaller of two probes of the same kind, figure by figure.
RegionTime smaller(RegionTime a, RegionTime b) { return {std::min(a.median, b.median), std::min(a.mean, b.mean)}; }

// The serial time of the sweeps that the threaded sorts make: the same phase kernels on one thread.
double phaseSortSeconds() {
  static const double best = [] {
    double t = 1e30;
    for (int r = 0; r < 3; ++r) {
      std::vector<Element> a = suiteData();
      const auto start = Clock::now();
      phaseSort(a.data(), kN);
      t = std::min(t, seconds(start));
    }
    return t;
  }();
  return best;
}

void setRate(benchmark::State& state, double pairsPerIteration) {
  state.counters["cx_per_s"] = benchmark::Counter(pairsPerIteration * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// The first kKernelSweeps sweeps of the textbook loop.
void BM_TextbookSweeps(benchmark::State& state) {
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    for (int s = 0; s < kKernelSweeps; ++s) {
      textbookPairs(a.data(), kN / 2);
      textbookPairs(a.data() + 1, (kN - 1) / 2);
    }
    benchmark::DoNotOptimize(a.data());
  }
  setRate(state, 1.0 * kKernelSweeps * kPairsPerSweep);
}

// The same sweeps by the branch-free phase kernels.
void BM_PhaseSweeps(benchmark::State& state) {
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    for (int s = 0; s < kKernelSweeps; ++s) {
      evenPhase(a.data(), kN);
      oddPhase(a.data(), kN);
    }
    benchmark::DoNotOptimize(a.data());
  }
  setRate(state, 1.0 * kKernelSweeps * kPairsPerSweep);
}

// The same sweeps as lane walks, the layout changes in and out included.
void BM_LaneWalks(benchmark::State& state) {
  static LaneRow rows[kLaneBufferRows];
  const int segment = laneRowsFor(kN);
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    toLanes(a.data(), kN, rows, segment);
    for (int w = 0; w < kKernelSweeps / kWaveSweeps; ++w) benchmark::DoNotOptimize(laneWalk(rows, segment));
    fromLanes(rows, segment, a.data(), kN);
    benchmark::DoNotOptimize(a.data());
  }
  setRate(state, 1.0 * kKernelSweeps * kPairsPerSweep);
}

// A whole sort of the suite's data by `sort`, with the sweeps as a counter.
template <int (*sort)(Element*, int)>
void wholeSort(benchmark::State& state) {
  std::vector<Element> a;
  int sweeps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    sweeps = sort(a.data(), kN);
  }
  state.counters["sweeps"] = sweeps;
  setRate(state, 1.0 * sweeps * kPairsPerSweep);
}

void BM_TextbookSort(benchmark::State& state) { wholeSort<textbookPairSort>(state); }
void BM_PhaseSort(benchmark::State& state) { wholeSort<phaseSort>(state); }
void BM_SerialSort(benchmark::State& state) { wholeSort<pairSortSerial>(state); }

// The probe alone: one empty parallel region at the team size of the argument.
void BM_EmptyRegion(benchmark::State& state) {
  omp_set_num_threads(teamSize(static_cast<int>(state.range(0))));
  double median = 0;
  for (auto _ : state) median = regionSeconds<Probe::kEmpty>().median;
  state.counters["threads"] = teamSize(static_cast<int>(state.range(0)));
  state.counters["region_us"] = median * 1e6;
}

// A threaded sort at the team size of the argument, and its ratio to the fork-join floor
// F = 2 * sweeps * t_region + t_serial / threads, with t_region the median empty region probed
// before and after the sorts in this run and t_serial the phase kernels' serial time of the same
// sweeps. Two shares of F that the sort pays on top of it are shown beside: flag_share, what the
// program's own flag traffic adds to a region (the `flag` probe: a region holding only the store
// or the fold of every thread), and tail_share, the mean empty region above its median.
template <int (*sort)(Element*, int), Probe flag>
void threadedSort(benchmark::State& state) {
  const int threads = teamSize(static_cast<int>(state.range(0)));
  omp_set_num_threads(threads);
  const double serial = phaseSortSeconds();
  const RegionTime emptyBefore = regionSeconds<Probe::kEmpty>(), flagBefore = regionSeconds<flag>();
  std::vector<Element> a;
  int sweeps = 0;
  double sorting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    const auto start = Clock::now();
    sweeps = sort(a.data(), kN);
    sorting += seconds(start);
  }
  const RegionTime empty = smaller(emptyBefore, regionSeconds<Probe::kEmpty>());
  const RegionTime flagged = smaller(flagBefore, regionSeconds<flag>());
  const double perSort = sorting / static_cast<double>(state.iterations());
  const double regions = 2.0 * sweeps;
  const double floor = regions * empty.median + serial / threads;
  state.counters["threads"] = threads;
  state.counters["sweeps"] = sweeps;
  state.counters["region_us"] = empty.median * 1e6;
  state.counters["flag_region_us"] = flagged.median * 1e6;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["vs_floor"] = perSort / floor;
  state.counters["vs_flag_floor"] = perSort / (regions * flagged.median + serial / threads);
  state.counters["flag_share"] = regions * (flagged.median - empty.median) / floor;
  state.counters["tail_share"] = regions * (empty.mean - empty.median) / floor;
  setRate(state, 1.0 * sweeps * kPairsPerSweep);
}

void BM_SharedSort(benchmark::State& state) { threadedSort<pairSortShared, Probe::kSharedFlag>(state); }
void BM_ReductionSort(benchmark::State& state) { threadedSort<pairSortReduction, Probe::kReductionFold>(state); }

// Team sizes: the default (0), then 2, 4 and 8.
void teams(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  for (const int t : {0, 2, 4, 8}) b->Arg(t);
}

}  // namespace

BENCHMARK(BM_TextbookSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhaseSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneWalks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookSort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhaseSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyRegion)->Apply(teams)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_SharedSort)->Apply(teams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReductionSort)->Apply(teams)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
