// Bubble passes at N = 100,000: the textbook if-swap pass against each fast kernel, one pass at a
// time and as a run of passes, and the three bubble programs' own sorts (program-runs.hpp) against
// textbook sorts with the same stop rules, on the programs' own data; the fast kernels once per kernel target
// that the CPU executes (name/target). Counter CE/s: compare-exchanges per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "kernel-targets.hpp"
#include "on-each-target.hpp"
#include "order.hpp"
#include "program-runs.hpp"
#include "suite-programs.hpp"
#include "textbook.hpp"

// The bubble programs' sorts, linked in under their prefixes (bench/bubble.cmake).
void fixedSort(Element* a);
void flaggedSort(Element* a);
void scanSort(Element* a);

namespace {

constexpr int kN = kSmallN;  // the programs' array length
// A run: a multiple of every target's batch sizes, short against the 99,999 passes of a sort.
constexpr int kRunPasses = 1920;
// The pass and batch benchmarks start again from fresh data after about this many passes.
constexpr int kPassesPerRefill = 1024;

// Random data after `passesBefore` passes: 0 for fresh data, kMidSort for an array whose upper half
// is the finished tail, as the sorts see it half-way.
constexpr int kMidSort = 49984;
std::vector<Element> randomData(int passesBefore = 0) {
  std::mt19937 gen(12345);
  std::vector<Element> a(kN);
  for (Element& x : a) x = static_cast<Element>(gen());
  fixedPasses(activeKernels(), a.data(), kN, passesBefore);  // any target leaves the same array
  return a;
}

void setRate(benchmark::State& state, double passes) {
  state.counters["CE/s"] = benchmark::Counter(passes * (kN - 1), benchmark::Counter::kIsRate);
}

// A kernel making `perCall` passes per call, on the data of randomData(range(0)).
template <class Kernel>
void passes(benchmark::State& state, int perCall, Kernel kernel) {
  const std::vector<Element> data = randomData(static_cast<int>(state.range(0)));
  std::vector<Element> a = data;
  int sinceRefill = 0;
  for (auto _ : state) {
    if ((sinceRefill += perCall) > kPassesPerRefill) {
      state.PauseTiming();
      a = data;
      sinceRefill = perCall;
      state.ResumeTiming();
    }
    kernel(a.data(), kN);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  setRate(state, static_cast<double>(state.iterations()) * perCall);
}

// A run of kRunPasses passes from fresh data, made by calls of a kernel of `perCall` passes.
template <class Kernel>
void run(benchmark::State& state, int perCall, Kernel kernel) {
  const std::vector<Element> data = randomData();
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    state.ResumeTiming();
    for (int p = 0; p < kRunPasses; p += perCall) kernel(a.data(), kN);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  setRate(state, static_cast<double>(state.iterations()) * kRunPasses);
}

void textbookPass(Element* a, int n) { textbookBubblePass(a, n); }
void countedPass(Element* a, int n) { activeKernels().bubblePass(a, n); }
void uncountedPass(Element* a, int n) { activeKernels().bubblePassUncounted(a, n); }
void fixedBatch(Element* a, int n) { activeKernels().bubbleFixedBatch(a, n, activeKernels().bubbleBatch); }
void flaggedBatch(Element* a, int n) { activeKernels().bubbleFlaggedBatch(a, n, activeKernels().bubbleBatch); }
void scanBatch(Element* a, int n) { activeKernels().bubbleScanBatch(a, n, activeKernels().bubbleBatch); }

void BM_PassTextbook(benchmark::State& state) { passes(state, 1, textbookPass); }
void BM_RunTextbook(benchmark::State& state) { run(state, 1, textbookPass); }
BENCHMARK(BM_PassTextbook)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_RunTextbook)->Unit(benchmark::kMillisecond);

// The target's kernels; each benchmark switches to its target first.
void BM_PassCounted(benchmark::State& state) { passes(state, 1, countedPass); }
void BM_PassUncounted(benchmark::State& state) { passes(state, 1, uncountedPass); }
void BM_BatchFixed(benchmark::State& state) { passes(state, activeKernels().bubbleBatch, fixedBatch); }
void BM_BatchFlagged(benchmark::State& state) { passes(state, activeKernels().bubbleBatch, flaggedBatch); }
void BM_BatchScan(benchmark::State& state) { passes(state, activeKernels().bubbleBatch, scanBatch); }
void BM_RunUncounted(benchmark::State& state) { run(state, 1, uncountedPass); }
void BM_RunFixedBatch(benchmark::State& state) { run(state, activeKernels().bubbleBatch, fixedBatch); }
void BM_RunFlaggedBatch(benchmark::State& state) { run(state, activeKernels().bubbleBatch, flaggedBatch); }
void BM_RunScanBatch(benchmark::State& state) { run(state, activeKernels().bubbleBatch, scanBatch); }

// One batch of either size (range(0): 0 full, 1 short) on sorted data, where no pass exchanges and
// no test meets disorder, so the flagged and the scan batches watch to the end: what a sort that
// stops in its first batch pays, and the time of a short batch against a full one.
void sortedBatch(benchmark::State& state, int kind) {
  const KernelTable& k = activeKernels();
  const int batch = state.range(0) == 0 ? k.bubbleBatch : k.bubbleShortBatch;
  std::vector<Element> a(kN);
  for (int i = 0; i < kN; ++i) a[i] = static_cast<Element>(i / 2);
  for (auto _ : state) {
    if (kind == 0) k.bubbleFixedBatch(a.data(), kN, batch);
    if (kind == 1) benchmark::DoNotOptimize(k.bubbleFlaggedBatch(a.data(), kN, batch));
    if (kind == 2) benchmark::DoNotOptimize(k.bubbleScanBatch(a.data(), kN, batch));
    benchmark::ClobberMemory();
  }
  state.counters["passes"] = batch;
  setRate(state, static_cast<double>(state.iterations()) * batch);
}
void BM_SortedBatchFixed(benchmark::State& state) { sortedBatch(state, 0); }
void BM_SortedBatchFlagged(benchmark::State& state) { sortedBatch(state, 1); }
void BM_SortedBatchScan(benchmark::State& state) { sortedBatch(state, 2); }

// A whole sort on the programs' data, the unseeded fill included, as the programs run it.
template <int (*kSort)(Element*, int)>
void BM_Sort(benchmark::State& state) {
  std::vector<Element> a(kN);
  int passesMade = 0;
  for (auto _ : state) {
    std::srand(1);  // the state of an unseeded generator
    fillArray(a.data(), kN);
    passesMade = kSort(a.data(), kN);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["passes"] = passesMade;
  setRate(state, static_cast<double>(state.iterations()) * passesMade);
}

// The same for a program's own sort, its passes counted by its instrumented build.
void programSort(benchmark::State& state, void (*sort)(Element*), const char* program) {
  std::vector<Element> a(kN);
  for (auto _ : state) {
    std::srand(1);
    fillArray(a.data(), kN);
    sort(a.data());
    benchmark::DoNotOptimize(a.data());
  }
  const long long passesMade = programCount(program, "passes");
  state.counters["passes"] = static_cast<double>(passesMade);
  setRate(state, static_cast<double>(state.iterations()) * passesMade);
}
void BM_SortFixed(benchmark::State& state) { programSort(state, fixedSort, "bubble-fixed"); }
void BM_SortFlagged(benchmark::State& state) { programSort(state, flaggedSort, "bubble-flagged"); }
void BM_SortScan(benchmark::State& state) { programSort(state, scanSort, "bubble-scan"); }
BENCHMARK(BM_Sort<textbookSortFixed>)->Name("BM_SortTextbookFixed")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sort<textbookSortFlagged>)->Name("BM_SortTextbookFlagged")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sort<textbookSortScan>)->Name("BM_SortTextbookScan")->Unit(benchmark::kSecond)->Iterations(1);

void passArgs(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(kMidSort); }
void batchSizes(benchmark::internal::Benchmark* b) { b->ArgName("short")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond); }
void inMilliseconds(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); }
void inSeconds(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kSecond); }

void registerTargets() {
  onEachTarget("BM_PassCounted", BM_PassCounted, passArgs);
  onEachTarget("BM_PassUncounted", BM_PassUncounted, passArgs);
  onEachTarget("BM_BatchFixed", BM_BatchFixed, passArgs);
  onEachTarget("BM_BatchFlagged", BM_BatchFlagged, passArgs);
  onEachTarget("BM_BatchScan", BM_BatchScan, passArgs);
  onEachTarget("BM_SortedBatchFixed", BM_SortedBatchFixed, batchSizes);
  onEachTarget("BM_SortedBatchFlagged", BM_SortedBatchFlagged, batchSizes);
  onEachTarget("BM_SortedBatchScan", BM_SortedBatchScan, batchSizes);
  onEachTarget("BM_RunUncounted", BM_RunUncounted, inMilliseconds);
  onEachTarget("BM_RunFixedBatch", BM_RunFixedBatch, inMilliseconds);
  onEachTarget("BM_RunFlaggedBatch", BM_RunFlaggedBatch, inMilliseconds);
  onEachTarget("BM_RunScanBatch", BM_RunScanBatch, inMilliseconds);
  onEachTarget("BM_SortFixed", BM_SortFixed, inSeconds);
  onEachTarget("BM_SortFlagged", BM_SortFlagged, inSeconds);
  onEachTarget("BM_SortScan", BM_SortScan, inSeconds);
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
