// The fast pair-sort kernels against the textbook if-swap loops: the phase kernels phase by
// phase, the lane wavefront walk by walk with its per-sweep exchange bits, the whole sorts with
// their sweep counts, and the threaded sorts for several team sizes.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pair-kernels.hpp"
#include "pair-lanes.hpp"
#include "pair-sort-threads.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

// Hand-made arrays that put the boundaries of phases, segments and the array under stress.
std::vector<std::pair<std::string, Array>> fixtures(int n) {
  Array ascending(n), descending(n), minimumLast(n), extremes(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
    extremes[i] = i % 2 == 0 ? Element{65535} : Element{0};
  }
  minimumLast = ascending;
  minimumLast.back() = 0;
  return {{"ascending", ascending},     {"descending", descending},
          {"minimum last", minimumLast}, {"alternating extremes", extremes},
          {"random", randomArray(n, 7 * n + 1, 65536)}, {"few values", randomArray(n, 3 * n + 2, 3)}};
}

std::string where(const std::string& name, int n) { return name + ", n = " + std::to_string(n); }

// Lengths 2..300 (every remainder modulo the vector widths) and a few that fill longer segments.
std::vector<int> lengths() {
  std::vector<int> all;
  for (int n = 2; n <= 300; ++n) all.push_back(n);
  for (const int n : {511, 1000, 2049, 5003}) all.push_back(n);
  return all;
}

}  // namespace

TEST(PairPhaseKernels, OnePairOfEdgeValuesEndsInOrderAndSaysWhetherItSwapped) {
  const Element edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x101, 0x7FFF, 0x8000, 0x8001, 0xFF00, 0xFFFE, 0xFFFF};
  for (const Element first : edges) {
    for (const Element second : edges) {
      Element pair[2] = {first, second};
      const bool swapped = exchangePair(pair) != 0;
      EXPECT_EQ(pair[0], std::min(first, second)) << first << ", " << second;
      EXPECT_EQ(pair[1], std::max(first, second)) << first << ", " << second;
      EXPECT_EQ(swapped, first > second) << first << ", " << second;
    }
  }
}

TEST(PairPhaseKernels, EqualTheTextbookPhaseByPhase) {
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array fast = data, slow = data;
      for (int phase = 0; phase < 40; ++phase) {
        const bool even = phase % 2 == 0;
        const bool fastSwapped = even ? evenPhase(fast.data(), n) : oddPhase(fast.data(), n);
        const bool slowSwapped = even ? textbookPairs(slow.data(), n / 2) : textbookPairs(slow.data() + 1, (n - 1) / 2);
        ASSERT_EQ(fastSwapped, slowSwapped) << where(name, n) << ", phase " << phase;
        ASSERT_EQ(fast, slow) << where(name, n) << ", phase " << phase;
      }
    }
  }
}

TEST(PairLaneWalk, EqualsTheTextbookSweepsAndTheirExchangeBits) {
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      static LaneRow rows[kLaneBufferRows];
      const int segment = laneRowsFor(n);
      Array slow = data, fast(n);
      toLanes(data.data(), n, rows, segment);
      for (int walk = 0; walk < 12; ++walk) {
        unsigned expected = 0;
        for (int s = 0; s < kWaveSweeps; ++s) {
          bool swapped = textbookPairs(slow.data(), n / 2);
          swapped |= textbookPairs(slow.data() + 1, (n - 1) / 2);
          if (swapped) expected |= 1u << s;
        }
        ASSERT_EQ(laneWalk(rows, segment), expected) << where(name, n) << ", walk " << walk;
        fromLanes(rows, segment, fast.data(), n);
        ASSERT_EQ(fast, slow) << where(name, n) << ", walk " << walk;
      }
    }
  }
}

TEST(PairSorts, SerialSortsGiveTheTextbookArrayAndSweeps) {
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data, lanes = data, phases = data;
      const int sweeps = textbookPairSort(slow.data(), n);
      EXPECT_EQ(pairSortSerial(lanes.data(), n), sweeps) << where(name, n);
      EXPECT_EQ(phaseSort(phases.data(), n), sweeps) << where(name, n);
      EXPECT_EQ(lanes, slow) << where(name, n);
      EXPECT_EQ(phases, slow) << where(name, n);
    }
  }
}

TEST(PairSorts, LongerThanTheLaneBufferFallsBackToThePhases) {
  const int n = kLaneBufferRows * kLanes;  // past the buffer; nearly sorted to keep the run short
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(i / 3);
  std::reverse(a.begin(), a.begin() + 9);  // local disorder at both ends: a few sweeps repair it
  std::reverse(a.end() - 12, a.end());
  Array slow = a;
  const int sweeps = textbookPairSort(slow.data(), n);
  EXPECT_EQ(pairSortSerial(a.data(), n), sweeps);
  EXPECT_EQ(a, slow);
}

TEST(PairSorts, ThreadedSortsGiveTheTextbookResultForEveryTeamSize) {
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 2, 3, 7, 64}) {
    omp_set_num_threads(threads);
    for (const int n : {2, 3, 9, 64, 127}) {  // 64 threads outnumber the pairs of all of these
      for (auto& [name, data] : fixtures(n)) {
        const std::string at = where(name, n) + ", " + std::to_string(threads) + " threads";
        Array slow = data, shared = data, reduced = data;
        const int sweeps = textbookPairSort(slow.data(), n);
        EXPECT_EQ(pairSortShared(shared.data(), n), sweeps) << at;
        EXPECT_EQ(pairSortReduction(reduced.data(), n), sweeps) << at;
        EXPECT_EQ(shared, slow) << at;
        EXPECT_EQ(reduced, slow) << at;
      }
    }
  }
  omp_set_num_threads(saved);
}
