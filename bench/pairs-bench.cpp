// The pair sorts at N = 100,000 on the suite's data: the textbook loops against the phase kernels
// and the lane wavefront (once per kernel target that the CPU executes, name/target), pairs-serial's
// and the threaded programs' own sorts (program-runs.hpp), the threaded ones against their fork-join
// floor, and the probe of one empty parallel region that the floor is made of.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fill.hpp"
#include "pair-kernels.hpp"
#include "kernel-targets.hpp"
#include "on-each-target.hpp"
#include "probe-targets.hpp"
#include "program-runs.hpp"
#include "region-probes.hpp"
#include "suite-programs.hpp"
#include "textbook.hpp"

// The programs' arrays and sorts, linked in under their prefixes (bench/pairs.cmake).
extern Element serialA[], sharedA[], reductionA[], plainFlagA[];
void serialSort();
void sharedSort();
void reductionSort();
void plainFlagSort();

namespace {

constexpr int kN = kSmallN;  // the programs' array length
constexpr int kPairsPerSweep = kN / 2 + (kN - 1) / 2;
constexpr int kKernelSweeps = 64;     // sweeps per kernel measurement, from the start of the sort
constexpr int kProbeRegions = 200;    // regions per probe sample
constexpr int kProbeSamples = 41;     // samples per probe; the median is reported
constexpr int kRounds = 7;            // rounds of serial sort, probes and threaded sort
constexpr double kNoBudget = 1e300;   // the probes take all their regions, however slow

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

// The sweeps the pair programs make on the suite's data, by pairs-serial's instrumented build.
int programSweeps() {
  static const int sweeps = static_cast<int>(programCount("pairs-serial", "sweeps"));
  return sweeps;
}

// Seconds of one run of a program's sort on its array `a`, filled with the suite's data first.
double sortSeconds(Element* a, void (*sort)()) {
  std::copy(suiteData().begin(), suiteData().end(), a);
  const auto start = Clock::now();
  sort();
  return seconds(start);
}

// `sweeps` sweeps of the phase kernels from the suite's data: what a serial sort of the same sweeps
// with the threaded sorts' kernel costs; the sweeps after the array is in order cost the same, as the
// kernels do not branch on the data.
double phaseSeconds(int sweeps) {
  std::vector<Element> a = suiteData();
  const auto start = Clock::now();
  for (int s = 0; s < sweeps; ++s) {
    evenPhase(a.data(), kN);
    oddPhase(a.data(), kN);
  }
  benchmark::DoNotOptimize(a.data());
  return seconds(start);
}

void setRate(benchmark::State& state, double pairsPerIteration) {
  state.counters["cx_per_s"] = benchmark::Counter(pairsPerIteration * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// The first kKernelSweeps sweeps from the suite's data, made by `sweeps` on the array, which is
// refilled outside the timing before every iteration.
template <class Sweeps>
void kernelSweeps(benchmark::State& state, Sweeps sweeps) {
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    sweeps(a.data());
    benchmark::DoNotOptimize(a.data());
  }
  setRate(state, 1.0 * kKernelSweeps * kPairsPerSweep);
}

// The textbook loop.
void BM_TextbookSweeps(benchmark::State& state) {
  kernelSweeps(state, [](Element* a) {
    for (int s = 0; s < kKernelSweeps; ++s) {
      textbookPairs(a, kN / 2);
      textbookPairs(a + 1, (kN - 1) / 2);
    }
  });
}

// The branch-free phase kernels.
void BM_PhaseSweeps(benchmark::State& state) {
  kernelSweeps(state, [](Element* a) {
    for (int s = 0; s < kKernelSweeps; ++s) {
      evenPhase(a, kN);
      oddPhase(a, kN);
    }
  });
}

// Lane walks of the target that runs, the layout changes in and out included; a build whose N
// exceeds the lane buffer has none to measure, as its serial sort takes other kernels.
void BM_LaneWalks(benchmark::State& state) {
  const ProbeTable& probes = activeProbes();
  if (kN > probes.laneSortMaxLength) {
    state.SkipWithError("N is longer than the lane buffer");
    return;
  }
  kernelSweeps(state, [&probes](Element* a) {
    benchmark::DoNotOptimize(probes.laneWalks(a, kN, kKernelSweeps / probes.laneWalkSweeps));
  });
}

// The textbook sort of the suite's data, with its sweeps as a counter.
void BM_TextbookSort(benchmark::State& state) {
  std::vector<Element> a;
  int sweeps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    sweeps = textbookPairSort(a.data(), kN);
  }
  state.counters["sweeps"] = sweeps;
  setRate(state, 1.0 * sweeps * kPairsPerSweep);
}

// As many sweeps of the phase kernels as the programs' sort makes.
void BM_PhaseSort(benchmark::State& state) {
  const int sweeps = programSweeps();
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = suiteData();
    state.ResumeTiming();
    for (int s = 0; s < sweeps; ++s) {
      evenPhase(a.data(), kN);
      oddPhase(a.data(), kN);
    }
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["sweeps"] = sweeps;
  setRate(state, 1.0 * sweeps * kPairsPerSweep);
}

// pairs-serial's own sort of the suite's data.
void BM_SerialSort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(suiteData().begin(), suiteData().end(), serialA);
    state.ResumeTiming();
    serialSort();
  }
  state.counters["sweeps"] = programSweeps();
  setRate(state, 1.0 * programSweeps() * kPairsPerSweep);
}

// The probe alone: one empty parallel region at the team size of the argument.
void BM_EmptyRegion(benchmark::State& state) {
  omp_set_num_threads(teamSize(static_cast<int>(state.range(0))));
  double region = 0;
  for (auto _ : state) region = probeRegion<RegionProbe::kEmpty>(kProbeSamples, kProbeRegions).median;
  state.counters["threads"] = teamSize(static_cast<int>(state.range(0)));
  state.counters["region_us"] = region * 1e6;
}

// A threaded sort at the team size of the argument, and its ratio to the fork-join floor
// F = 2 * sweeps * t_region + t_serial / threads, with t_region the median empty region and t_serial
// the serial time of the same sweeps with the same phase kernels (phaseSeconds). Each iteration is
// one round that measures t_serial, probes the regions and times the threaded sort, one right after
// the other, so that the three see the same machine; the counters are the medians over the rounds.
// Beside the ratio stand two shares of F that the sort pays on top of it: flag_share, what the
// program's own flag traffic adds to a region (the `flag` probe: a region holding only the store or
// the fold of every thread), and tail_share, the mean empty region above its median; and
// vs_boundary_floor, the ratio to the floor whose regions also pass the block edges' lines on as
// the sorts' phases do (the `flag` probe over the programs' array, rewriteBlockEdges): the floor
// that the runner takes from the floor probe.
template <RegionProbe flag>
void threadedSort(benchmark::State& state, Element* a, void (*sort)()) {
  const int threads = teamSize(static_cast<int>(state.range(0)));
  omp_set_num_threads(threads);
  std::vector<double> serialMs, regionUs, flagRegionUs, floorMs, vsFloor, vsFlagFloor, flagShare, tailShare;
  std::vector<double> boundaryRegionUs, vsBoundaryFloor;
  const int sweeps = programSweeps();
  for (auto _ : state) {
    state.PauseTiming();
    const double serial = phaseSeconds(sweeps);
    const ProbeTime empty = probeRegion<RegionProbe::kEmpty>(kProbeSamples, kProbeRegions);
    const ProbeTime flagged = probeRegion<flag>(kProbeSamples, kProbeRegions);
    const ProbeTime edged = probeRegion<flag>(kProbeSamples, kProbeRegions, kNoBudget, kN);
    state.ResumeTiming();
    const double time = sortSeconds(a, sort);
    const double regions = 2.0 * sweeps;
    const double floor = regions * empty.median + serial / threads;
    serialMs.push_back(serial * 1e3);
    regionUs.push_back(empty.median * 1e6);
    flagRegionUs.push_back(flagged.median * 1e6);
    floorMs.push_back(floor * 1e3);
    vsFloor.push_back(time / floor);
    vsFlagFloor.push_back(time / (regions * flagged.median + serial / threads));
    boundaryRegionUs.push_back(edged.median * 1e6);
    vsBoundaryFloor.push_back(time / (regions * edged.median + serial / threads));
    flagShare.push_back(regions * (flagged.median - empty.median) / floor);
    tailShare.push_back(regions * (empty.mean - empty.median) / floor);
  }
  state.counters["threads"] = threads;
  state.counters["sweeps"] = sweeps;
  state.counters["serial_ms"] = summarize(serialMs).median;
  state.counters["region_us"] = summarize(regionUs).median;
  state.counters["flag_region_us"] = summarize(flagRegionUs).median;
  state.counters["floor_ms"] = summarize(floorMs).median;
  state.counters["vs_floor"] = summarize(vsFloor).median;
  state.counters["vs_flag_floor"] = summarize(vsFlagFloor).median;
  state.counters["boundary_region_us"] = summarize(boundaryRegionUs).median;
  state.counters["vs_boundary_floor"] = summarize(vsBoundaryFloor).median;
  state.counters["flag_share"] = summarize(flagShare).median;
  state.counters["tail_share"] = summarize(tailShare).median;
  setRate(state, 1.0 * sweeps * kPairsPerSweep);
}

void BM_SharedSort(benchmark::State& state) { threadedSort<RegionProbe::kFlagStore>(state, sharedA, sharedSort); }
void BM_ReductionSort(benchmark::State& state) {
  threadedSort<RegionProbe::kReductionFold>(state, reductionA, reductionSort);
}
// pairs-reduction with the swap flag as a plain local, where the compiler puts it next to the block
// through which the regions receive their arguments: the layout the sort had before.
void BM_ReductionSortPlainFlag(benchmark::State& state) {
  threadedSort<RegionProbe::kReductionFold>(state, plainFlagA, plainFlagSort);
}

// Team sizes: the default (0), then 2, 4 and 8.
void teams(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  for (const int t : {0, 2, 4, 8}) b->Arg(t);
}

BENCHMARK(BM_TextbookSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhaseSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookSort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhaseSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyRegion)->Apply(teams)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_SharedSort)->Apply(teams)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_ReductionSort)->Apply(teams)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_ReductionSortPlainFlag)->Apply(teams)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// The lane walks and the serial sort once per target that the CPU executes (the scalar one has no
// lane walk); the threaded sorts run the target that the CPU chose.
void inMilliseconds(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); }
bool hasLaneWalks() { return activeProbes().laneWalks != nullptr; }
void registerTargets() {
  onEachTarget("BM_LaneWalks", BM_LaneWalks, inMilliseconds, hasLaneWalks);
  onEachTarget("BM_SerialSort", BM_SerialSort, inMilliseconds);
}

}  // namespace

int main(int argc, char** argv) {
  registerTargets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
