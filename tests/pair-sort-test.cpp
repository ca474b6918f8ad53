// The pair sorts, serial, threaded and offloaded, against the textbook pair sort on small
// fixtures: same array, same sweep count, and the offloaded sort's check every 16 sweeps.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pair-kernels.hpp"
#include "pair-sort-offload.hpp"
#include "pair-sort-threads.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

// Each test copies data before sorting, since the sorts work in place and the same fixture is the
// input of several sorts; name only labels a failure.
struct Fixture {
  std::string name;
  Array data;
};

Array ascending(int n, Element from) {
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(from + i);
  return a;
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  all.push_back({"sorted", ascending(100, 0)});
  Array front = ascending(100, 0);
  std::swap(front[0], front[1]);
  all.push_back({"one exchange at the front", front});
  // Becomes 1..100, 0. The odd phase of sweep 0 takes the 0 from index 100 to 99, and each later
  // sweep moves it two places, so it reaches the front in sweep 50 and sweep 51 is the quiet one:
  // 52 sweeps.
  Array last = ascending(101, 1);
  last.back() = 0;
  all.push_back({"minimum at the last index", last});
  Array twoMinima = ascending(100, 5);
  twoMinima[98] = twoMinima[99] = 1;
  all.push_back({"two equal minima at the end", twoMinima});
  // A sort that exchanged equal values would see an exchange in every sweep and never reach a
  // quiet one.
  all.push_back({"all equal", Array(64, 65535)});
  all.push_back({"descending", [] { Array a = ascending(99, 0); std::reverse(a.begin(), a.end()); return a; }()});
  // In signed 16-bit lanes 65535 reads as -1 and would sort before 0, so these values show up a
  // wrong comparison.
  all.push_back({"extremes", {65535, 0, 65535, 0, 1}});
  for (const int n : {2, 3, 17, 256, 1001}) all.push_back({"random " + std::to_string(n), randomArray(n, n, 50)});
  return all;
}

// Takes the array by value, so the caller's fixture stays unsorted.
int textbookSweeps(Array a) { return textbookPairSort(a.data(), static_cast<int>(a.size())); }

}  // namespace

TEST(PairSortSerial, KnownSweepCounts) {
  for (const auto& f : fixtures()) {
    Array a = f.data;
    const int sweeps = pairSortSerial(a.data(), static_cast<int>(a.size()));
    EXPECT_EQ(sweeps, textbookSweeps(f.data)) << f.name;
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end())) << f.name;
    // Order alone would also pass if values were lost or duplicated on the way.
    EXPECT_TRUE(std::is_permutation(a.begin(), a.end(), f.data.begin())) << f.name;
  }
  Array sorted = ascending(100, 0), front = ascending(100, 0);
  std::swap(front[0], front[1]);
  EXPECT_EQ(pairSortSerial(sorted.data(), 100), 1);  // only the confirming sweep
  EXPECT_EQ(pairSortSerial(front.data(), 100), 2);   // repaired by the first even phase
}

TEST(PairPhases, EqualValuesNeverMoveAndOddPhaseSparesTheEnds) {
  Element equal[2] = {9, 9};
  EXPECT_EQ(exchangePair(equal), 0u);
  Element swapped[2] = {65535, 0};
  EXPECT_NE(exchangePair(swapped), 0u);
  EXPECT_EQ(swapped[0], 0);
  EXPECT_EQ(swapped[1], 65535);

  // The odd phase compares (1,2) and (3,4) and leaves 5 and 0 at the ends; the even phase then
  // compares (0,1), (2,3) and (4,5).
  Array a = {5, 4, 3, 2, 1, 0};
  EXPECT_TRUE(oddPhase(a.data(), 6));
  EXPECT_EQ(a, (Array{5, 3, 4, 1, 2, 0}));
  EXPECT_TRUE(evenPhase(a.data(), 6));
  EXPECT_EQ(a, (Array{3, 5, 1, 4, 0, 2}));
  Array still = {1, 1, 2, 2};
  EXPECT_FALSE(evenPhase(still.data(), 4));
  EXPECT_FALSE(oddPhase(still.data(), 4));
}

TEST(PairSortThreaded, SameArrayAndSweepsForEveryTeamSize) {
  // With 16 threads the shortest fixtures have fewer pairs than the team has members.
  for (const int threads : {1, 3, 16}) {
    omp_set_num_threads(threads);
    for (const auto& f : fixtures()) {
      Array expected = f.data, shared = f.data, reduced = f.data;
      const int n = static_cast<int>(f.data.size());
      const int sweeps = pairSortSerial(expected.data(), n);
      EXPECT_EQ(pairSortShared(shared.data(), n), sweeps) << f.name << ", " << threads << " threads";
      EXPECT_EQ(pairSortReduction(reduced.data(), n), sweeps) << f.name << ", " << threads << " threads";
      EXPECT_EQ(shared, expected) << f.name << ", " << threads << " threads";
      EXPECT_EQ(reduced, expected) << f.name << ", " << threads << " threads";
    }
  }
}

TEST(PairSortOffload, ChecksEverySixteenSweeps) {
  for (const auto& f : fixtures()) {
    Array expected = f.data, a = f.data;
    const int n = static_cast<int>(f.data.size());
    // The array is first in order after sweep s (counted from 0); sweep -1 means from the start.
    const int s = pairSortSerial(expected.data(), n) - 2;
    // Rounds s up to the next sweep that is followed by a check. For 52 serial sweeps s is 50,
    // which gives lastSweep 64, so 65 sweeps and 5 checks; a sorted array has s = -1 and needs one
    // of each.
    const int lastSweep = s <= 0 ? 0 : (s + kCheckPeriod - 1) / kCheckPeriod * kCheckPeriod;
    const OffloadCounts made = pairSortOffload(a.data(), n);
    EXPECT_EQ(made.sweeps, lastSweep + 1) << f.name;
    EXPECT_EQ(made.checks, lastSweep / kCheckPeriod + 1) << f.name;
    EXPECT_EQ(a, expected) << f.name;
  }
}

TEST(PairSortOffload, DisorderAtTheFrontIsSeenByTheCheck) {
  // After sweep 0 the only pair out of order is (0, 1): the odd phase moved 1 in front of 5.
  Array a = {2, 5, 1};
  // The tail 6..39 is in order and above 5, so it adds no disorder of its own.
  for (Element v = 6; v < 40; ++v) a.push_back(v);
  const OffloadCounts made = pairSortOffload(a.data(), static_cast<int>(a.size()));
  // The check after sweep 0 must find 2 before 1; sweep 1 repairs that, and the check after sweep
  // 16 ends the sort.
  EXPECT_EQ(made.checks, 2);
  EXPECT_EQ(made.sweeps, kCheckPeriod + 1);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
}
