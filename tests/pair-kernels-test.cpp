// The pair kernels against the textbook if-swap loops: the phase kernels phase by phase; for every
// kernel target its phase kernel phase by phase and the lane wavefront walk by walk with its
// per-sweep exchange bits. The programs' sorts over these kernels, serial, threaded and offloaded,
// are tested on the programs themselves (program-counts-test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "pair-kernels.hpp"
#include "probe-targets.hpp"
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
    // Values start at 1, so that a 0 planted later is strictly below all the others.
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
    // Each even pair starts out of order, with the widest gap possible. A signed comparison would
    // take 65535 for -1 and leave the pair as it is.
    extremes[i] = i % 2 == 0 ? Element{65535} : Element{0};
  }
  Array minimumLast = ascending, front = ascending, twoMinima = ascending;
  minimumLast.back() = 0;
  // Needs n of at least 2, which lengths() keeps to.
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

// Empty because EveryTarget's SetUp selects the target. Two separate classes let the phase and
// walk tests be instantiated and skipped independently.
class PairTargetPhase : public EveryTarget {};
class PairLaneWalk : public EveryTarget {};
}  // namespace

// The values sit around the byte boundary (0xFF, 0x100) and the sign bit (0x7FFF, 0x8000), where a
// bytewise or signed comparison would go wrong. All 196 ordered pairs run, equal ones included,
// which must report no swap.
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

// For n = 6 the odd phase pairs indices (1,2) and (3,4), so the 5 and the 0 at the ends stay put.
// The even phase then pairs (0,1), (2,3) and (4,5) and moves both.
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
        // The odd phase starts one element in and has (n - 1) / 2 pairs: two for n = 5, two for n
        // = 6 with the last element spared, none for n = 2.
        const bool slowSwapped = even ? textbookPairs(slow.data(), n / 2) : textbookPairs(slow.data() + 1, (n - 1) / 2);
        // Stops at the first difference, since the later phases start from this result and would
        // only repeat the failure.
        ASSERT_EQ(fastSwapped, slowSwapped) << where(name, n) << ", phase " << phase;
        ASSERT_EQ(fast, slow) << where(name, n) << ", phase " << phase;
      }
    }
  }
}

// The kernel takes a start and a pair count, so the odd phase is the same kernel shifted by one
// element, and it must cope with a start that is not vector-aligned. Only the arrays are compared,
// as this kernel's exchanges are not counted.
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
  const ProbeTable& probes = activeProbes();
  // A target without this walk has a null pointer here, so the skip must come before the call
  // below.
  if (probes.laneWalks == nullptr) GTEST_SKIP() << "the " << kernelTargetName(GetParam()) << " target has no lane walk";
  constexpr int kWalks = 12;
  for (const int n : lengths()) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data;
      for (int walks = 1; walks <= kWalks; ++walks) {
        // Cleared for every walk, so the bits expected from a call are those of its last walk
        // alone: bit s is set when sweep s of that walk exchanged something.
        unsigned expected = 0;
        for (int s = 0; s < probes.laneWalkSweeps; ++s) {
          bool swapped = textbookPairs(slow.data(), n / 2);
          // The |= always runs the odd phase; a short-circuiting || would skip it whenever the
          // even phase had swapped.
          swapped |= textbookPairs(slow.data() + 1, (n - 1) / 2);
          if (swapped) expected |= 1u << s;
        }
        // The kernel starts again from the original data and makes all its walks in one call,
        // while slow gains one walk per iteration. At walks = 3 both have made 3 * laneWalkSweeps
        // sweeps, so the handover between walks is tested too.
        Array fast = data;
        ASSERT_EQ(probes.laneWalks(fast.data(), n, walks), expected) << where(name, n) << ", walk " << walks;
        ASSERT_EQ(fast, slow) << where(name, n) << ", walk " << walks;
      }
    }
  }
}

// Without these instantiations the TEST_P cases above would not run on any target.
SORTSUITE_ON_EVERY_TARGET(PairTargetPhase);
SORTSUITE_ON_EVERY_TARGET(PairLaneWalk);
