// pairs-offload's sort as the program is built (with its offload image where the build has one),
// on the default device: the host fallback here, through each kernel target's phase kernel, the GPU
// where there is one. Same array as the phase sweeps, the sweeps up to the next check after the
// array is in order, and the suite's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "fill.hpp"
#include "pair-kernels.hpp"
#include "pair-sort-offload.hpp"
#include "random-array.hpp"

namespace {

using Array = std::vector<Element>;

// The counts pairSortOffload must make on a: the phase sweeps' last exchanging sweep s, then
// sweeps up to the first check at or after it, which finds the array in order.
OffloadCounts expectedCounts(Array a) {
  const int s = phaseSort(a.data(), static_cast<int>(a.size())) - 2;
  const int lastSweep = s <= 0 ? 0 : (s + kCheckPeriod - 1) / kCheckPeriod * kCheckPeriod;
  return {lastSweep + 1, lastSweep / kCheckPeriod + 1};
}

class PairSortOffloadBuilt : public EveryTarget {};

}  // namespace

// Lengths around the 32 lanes of a gang and the host's vector width, odd and even, so that the
// odd phase's last pair and a lone last element are both covered.
TEST_P(PairSortOffloadBuilt, SameArrayAndCountsAsThePhaseSweeps) {
  for (const int n : {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 1001}) {
    for (const int values : {3, 65536}) {
      const Array data = randomArray(n, static_cast<unsigned>(n), values);
      Array a = data, expected = data;
      std::sort(expected.begin(), expected.end());
      const OffloadCounts want = expectedCounts(data);
      const OffloadCounts made = pairSortOffload(a.data(), n);
      const std::string what = std::to_string(n) + " elements of " + std::to_string(values) + " values";
      EXPECT_EQ(a, expected) << what;
      EXPECT_EQ(made.sweeps, want.sweeps) << what;
      EXPECT_EQ(made.checks, want.checks) << what;
    }
  }
}

TEST_P(PairSortOffloadBuilt, SuiteDataTakes49857SweepsAnd3117Checks) {
  constexpr int n = 100000;
  Array a(n);
  std::srand(1);  // the unseeded start state, as in the program
  fillArray(a.data(), n);
  Array expected = a;
  std::sort(expected.begin(), expected.end());
  const OffloadCounts made = pairSortOffload(a.data(), n);
  EXPECT_EQ(made.sweeps, 49857);
  EXPECT_EQ(made.checks, 3117);
  EXPECT_EQ(a, expected);
}

TEST_P(PairSortOffloadBuilt, DisorderInTheLastPairIsSeenByTheCheck) {
  // After sweep 0 the only pair out of order is the last one: the odd phase moved 9 behind 1.
  Array a(37, 0);
  for (const Element v : {9, 1, 5}) a.push_back(v);
  const OffloadCounts made = pairSortOffload(a.data(), static_cast<int>(a.size()));
  EXPECT_EQ(made.checks, 2);
  EXPECT_EQ(made.sweeps, kCheckPeriod + 1);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
}

SORTSUITE_ON_EVERY_TARGET(PairSortOffloadBuilt);
