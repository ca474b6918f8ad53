// Bubble passes at N = 100,000: the textbook if-swap pass against each fast kernel, one pass at a
// time and as a run of passes, and the three whole sorts of the bubble programs against textbook
// sorts with the same stop rules, on the programs' own data. Counter CE/s: compare-exchanges per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bubble-kernels.hpp"
#include "fill.hpp"
#include "order.hpp"
#include "suite-programs.hpp"
#include "textbook.hpp"

namespace {

constexpr int kN = kSmallN;  // the programs' array length
// A run: a multiple of both batch sizes, short against the 99,999 passes of a sort.
constexpr int kRunPasses = 1920;
static_assert(kRunPasses % kFixedBatch == 0 && kRunPasses % kFlaggedBatch == 0);
// The pass and batch benchmarks start again from fresh data after about this many passes.
constexpr int kPassesPerRefill = 1024;

// Random data after `passesBefore` passes: 0 for fresh data, kMidSort for an array whose upper half
// is the finished tail, as the sorts see it half-way.
constexpr int kMidSort = 49984;
static_assert(kMidSort % kFixedBatch == 0);
std::vector<Element> randomData(int passesBefore = 0) {
  std::mt19937 gen(12345);
  std::vector<Element> a(kN);
  for (Element& x : a) x = static_cast<Element>(gen());
  for (int p = 0; p < passesBefore; p += kFixedBatch) bubbleFixedBatch(a.data(), kN);
  return a;
}

void setRate(benchmark::State& state, double passes) {
  state.counters["CE/s"] = benchmark::Counter(passes * (kN - 1), benchmark::Counter::kIsRate);
}

// A kernel making `passes` passes per call, on the data of randomData(range(0)).
template <int kPasses, class Kernel>
void passes(benchmark::State& state, Kernel kernel) {
  const std::vector<Element> data = randomData(static_cast<int>(state.range(0)));
  std::vector<Element> a = data;
  int sinceRefill = 0;
  for (auto _ : state) {
    if ((sinceRefill += kPasses) > kPassesPerRefill) {
      state.PauseTiming();
      a = data;
      sinceRefill = kPasses;
      state.ResumeTiming();
    }
    kernel(a.data(), kN);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  setRate(state, static_cast<double>(state.iterations()) * kPasses);
}

// A run of kRunPasses passes from fresh data, made by calls of a kernel of kPasses passes.
template <int kPasses, class Kernel>
void run(benchmark::State& state, Kernel kernel) {
  const std::vector<Element> data = randomData();
  std::vector<Element> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    state.ResumeTiming();
    for (int p = 0; p < kRunPasses; p += kPasses) kernel(a.data(), kN);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  setRate(state, static_cast<double>(state.iterations()) * kRunPasses);
}

void textbookPass(Element* a, int n) { textbookBubblePass(a, n); }
void scalarPass(Element* a, int n) { bubblePassScalar(a, n); }
void countedPass(Element* a, int n) { bubblePass(a, n); }
void flaggedBatch(Element* a, int n) { bubbleFlaggedBatch(a, n); }
// The scan sort's pass, its hint going on from call to call as in the sort.
void scanPass(Element* a, int n) {
  static int runFrom = 0;
  bubbleScanPass(a, n, runFrom);
}

void BM_PassTextbook(benchmark::State& state) { passes<1>(state, textbookPass); }
void BM_PassScalar(benchmark::State& state) { passes<1>(state, scalarPass); }
void BM_PassCounted(benchmark::State& state) { passes<1>(state, countedPass); }
void BM_PassUncounted(benchmark::State& state) { passes<1>(state, bubblePassUncounted); }
void BM_PassScan(benchmark::State& state) { passes<1>(state, scanPass); }
void BM_BatchFixed(benchmark::State& state) { passes<kFixedBatch>(state, bubbleFixedBatch); }
void BM_BatchFlagged(benchmark::State& state) { passes<kFlaggedBatch>(state, flaggedBatch); }
BENCHMARK(BM_PassTextbook)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_PassScalar)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_PassCounted)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_PassUncounted)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_PassScan)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_BatchFixed)->Arg(0)->Arg(kMidSort);
BENCHMARK(BM_BatchFlagged)->Arg(0)->Arg(kMidSort);

void BM_RunTextbook(benchmark::State& state) { run<1>(state, textbookPass); }
void BM_RunScalar(benchmark::State& state) { run<1>(state, scalarPass); }
void BM_RunUncounted(benchmark::State& state) { run<1>(state, bubblePassUncounted); }
void BM_RunScan(benchmark::State& state) { run<1>(state, scanPass); }
void BM_RunFixedBatch(benchmark::State& state) { run<kFixedBatch>(state, bubbleFixedBatch); }
void BM_RunFlaggedBatch(benchmark::State& state) { run<kFlaggedBatch>(state, flaggedBatch); }
BENCHMARK(BM_RunTextbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunUncounted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFixedBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFlaggedBatch)->Unit(benchmark::kMillisecond);

int fastSortScan(Element* a, int n) {
  return bubbleSortScan(a, n, [n](const Element* b) { return isNonDecreasing(b, n); });
}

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
BENCHMARK(BM_Sort<textbookSortFixed>)->Name("BM_SortTextbookFixed")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sort<textbookSortFlagged>)->Name("BM_SortTextbookFlagged")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sort<textbookSortScan>)->Name("BM_SortTextbookScan")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sort<bubbleSortFixed>)->Name("BM_SortFixed")->Unit(benchmark::kSecond);
BENCHMARK(BM_Sort<bubbleSortFlagged>)->Name("BM_SortFlagged")->Unit(benchmark::kSecond);
BENCHMARK(BM_Sort<fastSortScan>)->Name("BM_SortScan")->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
