// The shared frame: sample indices, fill, order tests, the static block split (against what
// OpenMP's schedule(static) really does), the comparator and the choice of the kernel target.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "block-split.hpp"
#include "compar.hpp"
#include "element.hpp"
#include "fill.hpp"
#include "kernel-targets.hpp"
#include "probe-targets.hpp"
#include "order.hpp"

// The inner indices are n/4, n/3, n/2, 2n/3 and 3n/4, rounded down: for 100000, n/3 gives 33333
// and 2n/3 gives 66666.
TEST(SampleIndices, BothArraySizes) {
  EXPECT_EQ(sampleIndices(100000), (std::array<int, 8>{0, 1, 25000, 33333, 50000, 66666, 75000, 99999}));
  EXPECT_EQ(sampleIndices(10000000),
            (std::array<int, 8>{0, 1, 2500000, 3333333, 5000000, 6666666, 7500000, 9999999}));
}

TEST(Fill, LowBitsOfSuccessiveRandResults) {
  std::srand(1);  // the unseeded start state
  std::vector<int> drawn(1000);
  for (int& v : drawn) v = std::rand();
  // Restarts the sequence, so that fillArray draws the same values as the loop above.
  std::srand(1);
  std::vector<Element> a(1000);
  fillArray(a.data(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], drawn[i] % 65536) << "at " << i;
}

TEST(OrderTest, FindsTheFirstDisorderFromTheFront) {
  struct Case {
    std::vector<Element> a;
    // Index of the later element of the first pair out of order, or the length when there is none:
    // {1, 0} gives 1, and the empty array gives 0, which counts as in order.
    int first;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{7}, 1},
      {{3, 3, 3}, 3},
      {{0, 1, 65535}, 3},
      {{1, 0}, 1},
      {{0, 65535, 0, 1, 0}, 2},
      {{1, 2, 3, 4, 2}, 4},
  };
  for (const auto& [a, first] : cases) {
    EXPECT_EQ(firstDisorder(a.data(), static_cast<int>(a.size())), first);
    EXPECT_EQ(isNonDecreasing(a.data(), static_cast<int>(a.size())), first == static_cast<int>(a.size()));
  }
}

TEST(StaticBlockSplit, TableOfTeams) {
  // P iterations over T threads: the first P mod T threads take one more.
  EXPECT_EQ(staticBlock(8, 1, 0).count, 8);
  // With q = p / threads and r = p % threads, thread t starts at t * q + min(t, r). For 8 over 3,
  // q = 2 and r = 2, so thread 2 starts at 6 and takes 2. Threads left without work start at p
  // with count 0, as thread 8 of 16 does.
  const std::vector<std::tuple<int, int, int, int, int>> cases = {  // p, threads, t, first, count
      {8, 3, 0, 0, 3},       {8, 3, 1, 3, 3},       {8, 3, 2, 6, 2},       {8, 8, 5, 5, 1},
      {8, 16, 7, 7, 1},      {8, 16, 8, 8, 0},      {8, 16, 15, 8, 0},     {50000, 3, 0, 0, 16667},
      {50000, 3, 1, 16667, 16667}, {50000, 3, 2, 33334, 16666}, {49999, 8, 7, 43750, 6249}, {3, 64, 63, 3, 0},
  };
  for (const auto& [p, threads, t, first, count] : cases) {
    const Block b = staticBlock(p, threads, t);
    EXPECT_EQ(b.first, first) << p << " over " << threads << ", thread " << t;
    EXPECT_EQ(b.count, count) << p << " over " << threads << ", thread " << t;
  }
}

TEST(StaticBlockSplit, IsWhatTheRuntimeDoes) {
  for (const int p : {8, 50000, 49999, 5}) {
    for (const int threads : {1, 3, 8, 16}) {
      std::vector<int> owner(p, -1);
      int team = 0;
#pragma omp parallel num_threads(threads) default(none) shared(owner, p, team)
      {
#pragma omp single
        // One thread writes the shared team size; the barrier that ends the single construct keeps
        // the others from going on before it is set.
        team = omp_get_num_threads();
#pragma omp for schedule(static)
        // Each iteration writes its own element, so the threads need no lock to record who ran
        // what.
        for (int k = 0; k < p; ++k) owner[k] = omp_get_thread_num();
      }
      // The runtime may grant fewer threads than requested, and the split would then be compared
      // with that of another team size.
      ASSERT_EQ(team, threads);
      for (int t = 0; t < threads; ++t) {
        const Block b = staticBlock(p, threads, t);
        for (int k = b.first; k < b.first + b.count; ++k) ASSERT_EQ(owner[k], t) << p << " over " << threads;
      }
    }
  }
}

// The results must be exactly -1, 0 or 1, so a plain difference would fail: 5 - 7 is -2. The pair
// 32768 and 32767 would come out reversed if the values were read as signed 16-bit numbers.
TEST(Compar, ThreeWayOnUnsignedValues) {
  const std::vector<std::tuple<Element, Element, int>> cases = {
      {5, 7, -1}, {7, 5, 1}, {7, 7, 0}, {0, 65535, -1}, {65535, 0, 1}, {65535, 65535, 0}, {0, 0, 0}, {32768, 32767, 1},
  };
  for (const auto& [x, y, expected] : cases) EXPECT_EQ(compar(&x, &y), expected) << x << " vs " << y;
}

TEST(KernelDispatch, RunsTheFirstTargetThisCpuExecutesAndEndsWithScalar) {
  const int count = kernelTargetCount();
  ASSERT_GE(count, 1);
  EXPECT_EQ(std::string(kernelTargetName(count - 1)), "scalar");
  EXPECT_TRUE(cpuRunsKernelTarget(count - 1));
  // Targets are tried in index order, so a lower index is preferred. The search relies on the
  // scalar target at count - 1 to end it.
  int first = 0;
  while (!cpuRunsKernelTarget(first)) ++first;
  EXPECT_EQ(activeKernelTarget(), first);
  useKernelTarget(count - 1);
  EXPECT_EQ(activeKernelTarget(), count - 1);
  EXPECT_EQ(activeProbes().vectorBytes, 0);
  // The choice holds for the whole process, so it goes back to the automatic one before other
  // tests run.
  useKernelTarget(-1);
  EXPECT_EQ(activeKernelTarget(), first);
}

// Checks what was built, not what this CPU can run: a name must be listed even where its kernels
// cannot execute. On other architectures the expected list is empty and nothing is required.
TEST(KernelDispatch, TheArchitecturesVectorTargetsAreCompiled) {
  std::vector<std::string> names;
  for (int t = 0; t < kernelTargetCount(); ++t) names.push_back(kernelTargetName(t));
#if defined(__x86_64__)
  const std::vector<std::string> expected = {"avx512", "avx2", "sse4.1", "sse2"};
#elif defined(__aarch64__)
  const std::vector<std::string> expected = {"neon"};
#else
  const std::vector<std::string> expected = {};
#endif
  for (const std::string& name : expected)
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}
