// The offloaded pair sort on the host fallback against its textbook version: the same data
// region, kernels and directives with if-swap loop bodies, both built with the same flags.
// A run is the whole work of pairs-offload but the line: the unseeded fill, then the sort.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fill.hpp"
#include "pair-sort-offload.hpp"

namespace {

// The textbook pairs-offload: pairSortOffload's region and kernels with if-swap bodies and an
// if in the check; returns the sweeps and checks made.
OffloadCounts textbookPairSortOffload(Element* a, int n) {
  const int even = n / 2, odd = n > 0 ? (n - 1) / 2 : 0;
  OffloadCounts made{0, 0};
#pragma acc data copy(a[0 : n])
  {
    for (std::int32_t sweep = 0;; ++sweep) {
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < even; ++k) {
        if (a[2 * k] > a[2 * k + 1]) {
          const Element t = a[2 * k];
          a[2 * k] = a[2 * k + 1];
          a[2 * k + 1] = t;
        }
      }
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
      for (int k = 0; k < odd; ++k) {
        if (a[2 * k + 1] > a[2 * k + 2]) {
          const Element t = a[2 * k + 1];
          a[2 * k + 1] = a[2 * k + 2];
          a[2 * k + 2] = t;
        }
      }
      ++made.sweeps;
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n]) copy(disorder) \
    reduction(max : disorder)
        for (int i = 0; i < n - 1; ++i) {
          if (a[i] > a[i + 1]) disorder = 1;
        }
        ++made.checks;
        if (disorder == 0) break;
      }
    }
  }
  return made;
}

using SortFunction = OffloadCounts (*)(Element*, int);

// Fills a[0..n) as the programs do, from the generator's start state, and sorts it with sort.
OffloadCounts fillAndSort(SortFunction sort, Element* a, int n) {
  std::srand(1);  // the state of an unseeded generator
  fillArray(a, n);
  return sort(a, n);
}

// Times fill and sort of state.range(0) elements; fails the run unless the array and the counts
// equal those of the other sort on the same data.
void runSort(benchmark::State& state, SortFunction sort, SortFunction other) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Element> a(n), b(n);
  OffloadCounts made{0, 0};
  for (auto _ : state) {
    made = fillAndSort(sort, a.data(), n);
    benchmark::DoNotOptimize(a.data());
  }
  const OffloadCounts expected = fillAndSort(other, b.data(), n);
  if (a != b || made.sweeps != expected.sweeps || made.checks != expected.checks) {
    state.SkipWithError("the two sorts disagree");
  }
  state.counters["sweeps"] = made.sweeps;
  state.counters["checks"] = made.checks;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(made.sweeps) * (n - 1));
}

void BM_PairSortOffload(benchmark::State& state) { runSort(state, pairSortOffload, textbookPairSortOffload); }
void BM_TextbookPairSortOffload(benchmark::State& state) {
  runSort(state, textbookPairSortOffload, pairSortOffload);
}

// 100,000 is the program's N; 1,000 is a quick case.
BENCHMARK(BM_PairSortOffload)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookPairSortOffload)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
