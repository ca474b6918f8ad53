// pairs-offload's own sort (its object linked in, bench/offload.cmake) against its textbook version
// (reference/textbook-offload.hpp: the same data region, kernels and directives with if-swap bodies)
// and against its two floors: the launch floor of the kernels it launches, and on the host fallback
// the host kernels' own work with the runtime taken out (the program's own sort built without
// OpenACC, which runs its host bodies).
#include <benchmark/benchmark.h>
#include <openacc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fill.hpp"
#include "launch-probes.hpp"
#include "program-runs.hpp"
#include "suite-programs.hpp"
#include "textbook-offload.hpp"

// pairs-offload's array and sort at its length and at the benchmarks' short length, linked in under
// their prefixes, each also built without OpenACC (the host floor).
extern Element offloadA[], offloadShortA[], offloadHostA[], offloadHostShortA[];
void offloadSort();
void offloadShortSort();
void offloadHostSort();
void offloadHostShortSort();

namespace {

constexpr int kShortN = 1000;  // the quick case's length, that of the instrumented build in instrumented-n1000/
constexpr int kRounds = 5;          // rounds of the offloaded sort, each beside its floors
constexpr int kProbeLaunches = 200; // launches per probe sample
constexpr int kProbeSamples = 41;   // samples per probe; the median is reported

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// pairs-offload's own sort of a[0..n), n its length or the short one, in its array; it counts
// nothing (sweeps -1): its counts are its instrumented build's (programCounts).
OffloadCounts programSort(Element* a, int n) {
  Element* array = n == kSmallN ? offloadA : offloadShortA;
  std::copy(a, a + n, array);
  (n == kSmallN ? offloadSort : offloadShortSort)();
  std::copy(array, array + n, a);
  return {-1, -1};
}

// The host floor: pairs-offload's own sort built without OpenACC, its host bodies called with no
// runtime between them; it counts nothing either.
OffloadCounts hostFloorSort(Element* a, int n) {
  Element* array = n == kSmallN ? offloadHostA : offloadHostShortA;
  std::copy(a, a + n, array);
  (n == kSmallN ? offloadHostSort : offloadHostShortSort)();
  std::copy(array, array + n, a);
  return {-1, -1};
}

// The sweeps and checks that pairs-offload makes on the suite's data of n elements, by its
// instrumented build of that length; -1 each when it cannot be run.
OffloadCounts programCounts(int n) {
  const char* folder = n == kSmallN ? "instrumented" : "instrumented-n1000";
  return {static_cast<int>(programCount("pairs-offload", "sweeps", folder)),
          static_cast<int>(programCount("pairs-offload", "order_checks", folder))};
}

using SortFunction = OffloadCounts (*)(Element*, int);

// Fills a[0..n) as the programs do, from the generator's start state, and sorts it with sort;
// the time of both goes to `time`.
OffloadCounts fillAndSort(SortFunction sort, Element* a, int n, double& time) {
  const auto start = Clock::now();
  std::srand(1);  // the state of an unseeded generator
  fillArray(a, n);
  const OffloadCounts made = sort(a, n);
  time = seconds(start);
  return made;
}

// Where the runtime runs kernels now, as acc-device says it: "host", or type, number and name.
std::string currentDevice() {
  const acc_device_t type = acc_get_device_type();
  if (type == acc_device_host) return "host";
  const int number = acc_get_device_num(type);
  const char* model = acc_get_property_string(number, type, acc_property_name);
  return std::string(type == acc_device_nvidia ? "nvidia " : "device ") + std::to_string(number) + " " +
         (model != nullptr ? model : "unnamed");
}

// Rounds of fill and sort of state.range(0) elements by `sort`, on the runtime's default device or,
// when state.range(1) is 1, on the host fallback; the label names the device. Each round is timed
// beside the host floor
// and the two probes, so that all see the same machine; the counters are medians over the rounds:
// the probes' launch_us and flag_us, the launch floor L = 2 sweeps x launch + checks x flag as
// launch_floor_ms and vs_launch_floor (time / L), the host floor as host_floor_ms and vs_host_floor.
// Fails the run unless sort and the host floor leave the same array, and the sort's counts (a
// textbook's own, the program's by its instrumented build) are the program's.
void runSort(benchmark::State& state, SortFunction sort) {
  const int n = static_cast<int>(state.range(0));
  acc_set_device_type(state.range(1) == 1 ? acc_device_host : acc_device_default);
  state.SetLabel(currentDevice());
  std::vector<Element> a(n), b(n), c(n);  // the sort's, the probes' and the host floor's arrays
  std::vector<double> launchUs, flagUs, launchFloorMs, vsLaunchFloor, hostFloorMs, vsHostFloor;
  const OffloadCounts program = programCounts(n);
  OffloadCounts made{0, 0};
  double time = 0, hostFloor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fillAndSort(hostFloorSort, c.data(), n, hostFloor);
    const double launch = probeLaunch<LaunchProbe::kEmpty>(b.data(), n, kProbeSamples, kProbeLaunches).median;
    const double flag = probeLaunch<LaunchProbe::kFlagRoundTrip>(b.data(), n, kProbeSamples, kProbeLaunches).median;
    state.ResumeTiming();
    made = fillAndSort(sort, a.data(), n, time);
    benchmark::DoNotOptimize(a.data());
    if (made.sweeps < 0) made = program;
    const double launchFloor = 2.0 * made.sweeps * launch + made.checks * flag;
    launchUs.push_back(launch * 1e6);
    flagUs.push_back(flag * 1e6);
    launchFloorMs.push_back(launchFloor * 1e3);
    vsLaunchFloor.push_back(time / launchFloor);
    hostFloorMs.push_back(hostFloor * 1e3);
    vsHostFloor.push_back(time / hostFloor);
  }
  if (program.sweeps < 0 || program.checks < 0) {
    state.SkipWithError("pairs-offload's instrumented build gave no counts");
  } else if (a != c || made != program) {
    state.SkipWithError("the sort, the host floor and the program's counts disagree");
  }
  state.counters["sweeps"] = made.sweeps;
  state.counters["checks"] = made.checks;
  state.counters["launch_us"] = summarize(launchUs).median;
  state.counters["flag_us"] = summarize(flagUs).median;
  state.counters["launch_floor_ms"] = summarize(launchFloorMs).median;
  state.counters["vs_launch_floor"] = summarize(vsLaunchFloor).median;
  state.counters["host_floor_ms"] = summarize(hostFloorMs).median;
  state.counters["vs_host_floor"] = summarize(vsHostFloor).median;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(made.sweeps) * (n - 1));
}

void BM_PairSortOffload(benchmark::State& state) { runSort(state, programSort); }
void BM_TextbookPairSortOffload(benchmark::State& state) { runSort(state, textbookPairSortOffload); }

// n: 100,000 is the program's N, 1,000 a quick case; host: 0 for the default device (the GPU where
// there is one), 1 for the host fallback. The textbook sort takes seconds: one round, default device.
BENCHMARK(BM_PairSortOffload)
    ->ArgNames({"n", "host"})
    ->ArgsProduct({{kShortN, kSmallN}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK(BM_TextbookPairSortOffload)
    ->ArgNames({"n", "host"})
    ->ArgsProduct({{kShortN, kSmallN}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
