// The pair sorts against the textbook if-swap loops: the phase kernels phase by phase; for every
// kernel target its phase kernel phase by phase, the lane wavefront walk by walk with its
// per-sweep exchange bits, the serial sort and the threaded sorts for several team sizes with
// their sweep counts, and the offloaded sort (on the host here, through that target's phase
// kernel) with its check every 16 sweeps.
#include <gtest/gtest.h>
#include <omp.h>
#include <openacc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "pair-kernels.hpp"
#include "pair-sort-offload.hpp"
#include "pair-sort-threads.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

struct Fixture {
  std::string name;
  Array data;
};

// Hand-made arrays of length n that put the boundaries of phases, segments and the array under
// stress, and random ones.
std::vector<Fixture> fixtures(int n) {
  Array ascending(n), descending(n), extremes(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
    extremes[i] = i % 2 == 0 ? Element{65535} : Element{0};
  }
  Array minimumLast = ascending, front = ascending, twoMinima = ascending;
  minimumLast.back() = 0;
  std::swap(front[0], front[1]);
  for (int i = std::max(0, n - 2); i < n; ++i) twoMinima[i] = 0;
  return {{"ascending", ascending},
          {"descending", descending},
          {"minimum last", minimumLast},
          {"one exchange at the front", front},
          {"two equal minima at the end", twoMinima},
          {"all equal", Array(n, 65535)},
          {"alternating extremes", extremes},
          {"random", randomArray(n, 7 * n + 1, 65536)},
          {"few values", randomArray(n, 3 * n + 2, 3)}};
}

std::string where(const std::string& name, int n) { return name + ", n = " + std::to_string(n); }

// Lengths 2..300 (every remainder modulo the vector widths) and a few that fill longer segments.
std::vector<int> lengths() {
  std::vector<int> all;
  for (int n = 2; n <= 300; ++n) all.push_back(n);
  for (const int n : {511, 1000, 2049, 5003}) all.push_back(n);
  return all;
}

// The textbook sort's array and sweeps for `data`.
int textbookSweeps(const Array& data, Array& sorted) {
  sorted = data;
  return textbookPairSort(sorted.data(), static_cast<int>(sorted.size()));
}

class PairTargetPhase : public EveryTarget {};
class PairLaneWalk : public EveryTarget {};
class PairSorts : public EveryTarget {};
// The offloaded sort's host bodies: this binary carries no device image, so its kernels run on the
// host even where the runtime's default device is a GPU.
class PairSortOffload : public EveryTarget {
 protected:
  void SetUp() override {
    EveryTarget::SetUp();
    acc_set_device_type(acc_device_host);
  }
};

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

TEST(PairPhaseKernels, OddPhaseSparesTheEnds) {
  Array a = {5, 4, 3, 2, 1, 0};
  EXPECT_TRUE(oddPhase(a.data(), 6));
  EXPECT_EQ(a, (Array{5, 3, 4, 1, 2, 0}));
  EXPECT_TRUE(evenPhase(a.data(), 6));
  EXPECT_EQ(a, (Array{3, 5, 1, 4, 0, 2}));
  Array still = {1, 1, 2, 2};
  EXPECT_FALSE(evenPhase(still.data(), 4));
  EXPECT_FALSE(oddPhase(still.data(), 4));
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

TEST_P(PairTargetPhase, EqualsTheTextbookPhaseByPhase) {
  const KernelTable& k = activeKernels();
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array fast = data, slow = data;
      for (int phase = 0; phase < 40; ++phase) {
        if (phase % 2 == 0) {
          k.exchangePairsUncounted(fast.data(), n / 2);
          textbookPairs(slow.data(), n / 2);
        } else {
          k.exchangePairsUncounted(fast.data() + 1, (n - 1) / 2);
          textbookPairs(slow.data() + 1, (n - 1) / 2);
        }
        ASSERT_EQ(fast, slow) << where(name, n) << ", phase " << phase;
      }
    }
  }
}

TEST_P(PairLaneWalk, EqualsTheTextbookSweepsAndTheirExchangeBits) {
  const KernelTable& k = activeKernels();
  if (k.laneWalks == nullptr) GTEST_SKIP() << "the " << kernelTargetName(GetParam()) << " target has no lane walk";
  constexpr int kWalks = 12;
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data;
      for (int walks = 1; walks <= kWalks; ++walks) {
        unsigned expected = 0;
        for (int s = 0; s < k.laneWalkSweeps; ++s) {
          bool swapped = textbookPairs(slow.data(), n / 2);
          swapped |= textbookPairs(slow.data() + 1, (n - 1) / 2);
          if (swapped) expected |= 1u << s;
        }
        Array fast = data;
        ASSERT_EQ(k.laneWalks(fast.data(), n, walks), expected) << where(name, n) << ", walk " << walks;
        ASSERT_EQ(fast, slow) << where(name, n) << ", walk " << walks;
      }
    }
  }
}

TEST_P(PairSorts, SerialSortsGiveTheTextbookArrayAndSweeps) {
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow, lanes = data, phases = data;
      const int sweeps = textbookSweeps(data, slow);
      EXPECT_EQ(pairSortSerial(lanes.data(), n), sweeps) << where(name, n);
      EXPECT_EQ(phaseSort(phases.data(), n), sweeps) << where(name, n);
      EXPECT_EQ(lanes, slow) << where(name, n);
      EXPECT_EQ(phases, slow) << where(name, n);
    }
  }
}

TEST_P(PairSorts, KnownSweepCounts) {
  struct Case {
    const char* name;
    int sweeps;
  };
  // In order: only the confirming sweep; one exchange at the front: repaired by the first even phase.
  for (const Case c : {Case{"ascending", 1}, Case{"one exchange at the front", 2}, Case{"all equal", 1}}) {
    for (const int n : {2, 100, 101, 4096}) {
      for (auto& [name, data] : fixtures(n)) {
        if (name != c.name) continue;
        Array a = data;
        EXPECT_EQ(pairSortSerial(a.data(), n), c.sweeps) << where(name, n);
        EXPECT_TRUE(std::is_sorted(a.begin(), a.end())) << where(name, n);
      }
    }
  }
}

TEST_P(PairSorts, EmptyAndOneElementArraysTakeOneSweep) {
  for (const int n : {0, 1}) {
    Array a(n, 7), slow;
    const int sweeps = textbookSweeps(a, slow);
    EXPECT_EQ(sweeps, 1);
    EXPECT_EQ(pairSortSerial(a.data(), n), sweeps) << "n = " << n;
    EXPECT_EQ(a, slow) << "n = " << n;
  }
}

TEST_P(PairSorts, LongerThanTheLaneBufferRunsInTilesOnTheHeap) {
  const int n = activeKernels().laneSortMaxLength + 17;  // nearly sorted to keep the run short
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(i / 3);
  std::reverse(a.begin(), a.begin() + 9);  // local disorder at both ends: a few sweeps repair it
  std::reverse(a.end() - 12, a.end());
  Array slow;
  const int sweeps = textbookSweeps(a, slow);
  EXPECT_EQ(pairSortSerial(a.data(), n), sweeps);
  EXPECT_EQ(a, slow);
}

TEST_P(PairSorts, ThreadedSortsGiveTheTextbookResultForEveryTeamSize) {
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 2, 3, 7, 16, 64}) {
    omp_set_num_threads(threads);
    for (const int n : {2, 3, 9, 64, 127}) {  // 64 threads outnumber the pairs of all of these
      for (auto& [name, data] : fixtures(n)) {
        const std::string at = where(name, n) + ", " + std::to_string(threads) + " threads";
        Array slow, shared = data, reduced = data;
        const int sweeps = textbookSweeps(data, slow);
        EXPECT_EQ(pairSortShared(shared.data(), n), sweeps) << at;
        EXPECT_EQ(pairSortReduction(reduced.data(), n), sweeps) << at;
        EXPECT_EQ(shared, slow) << at;
        EXPECT_EQ(reduced, slow) << at;
      }
    }
  }
  omp_set_num_threads(saved);
}

TEST_P(PairSortOffload, ChecksEverySixteenSweeps) {
  for (const int n : {2, 3, 17, 64, 100, 101, 256, 1001}) {
    for (auto& [name, data] : fixtures(n)) {
      Array expected, a = data;
      // The array is first in order after sweep s (counted from 0); sweep -1 means from the start.
      const int s = textbookSweeps(data, expected) - 2;
      const int lastSweep = s <= 0 ? 0 : (s + kCheckPeriod - 1) / kCheckPeriod * kCheckPeriod;
      const OffloadCounts made = pairSortOffload(a.data(), n);
      EXPECT_EQ(made.sweeps, lastSweep + 1) << where(name, n);
      EXPECT_EQ(made.checks, lastSweep / kCheckPeriod + 1) << where(name, n);
      EXPECT_EQ(a, expected) << where(name, n);
    }
  }
}

TEST_P(PairSortOffload, DisorderAtTheFrontIsSeenByTheCheck) {
  // After sweep 0 the only pair out of order is (0, 1): the odd phase moved 1 in front of 5.
  Array a = {2, 5, 1};
  for (Element v = 6; v < 40; ++v) a.push_back(v);
  const OffloadCounts made = pairSortOffload(a.data(), static_cast<int>(a.size()));
  EXPECT_EQ(made.checks, 2);
  EXPECT_EQ(made.sweeps, kCheckPeriod + 1);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
}

SORTSUITE_ON_EVERY_TARGET(PairTargetPhase);
SORTSUITE_ON_EVERY_TARGET(PairLaneWalk);
SORTSUITE_ON_EVERY_TARGET(PairSorts);
SORTSUITE_ON_EVERY_TARGET(PairSortOffload);
