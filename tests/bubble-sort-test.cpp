// The three stop rules of the bubble sorts against a plain reference loop over the textbook
// pass, on fixtures at n = 1,000 that pin the pass counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bubble-kernels.hpp"
#include "order.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;
constexpr int kN = 1000;

// Passes made under each stop rule. The case table fills these by position, so the order fixed,
// flagged, scan matters.
struct Counts {
  int fixed, flagged, scan;
};

// The reference: textbook passes with the three stop rules.
Counts referenceCounts(const Array& data) {
  const int n = static_cast<int>(data.size());
  Array fixed = data, flagged = data, scan = data;
  return {textbookSortFixed(fixed.data(), n), textbookSortFlagged(flagged.data(), n),
          textbookSortScan(scan.data(), n)};
}

// Gives each sort its own copy, because they sort in place. The other two results are compared
// with fixedOut here, so a caller that checks fixedOut alone covers all three arrays.
Counts kernelCounts(const Array& data, Array& fixedOut) {
  const int n = static_cast<int>(data.size());
  Array flagged = data, scan = data;
  fixedOut = data;
  Counts c{};
  c.fixed = bubbleSortFixed(fixedOut.data(), n);
  c.flagged = bubbleSortFlagged(flagged.data(), n);
  c.scan = bubbleSortScan(scan.data(), n, [n](const Element* a) { return isNonDecreasing(a, n); });
  EXPECT_EQ(flagged, fixedOut);
  EXPECT_EQ(scan, fixedOut);
  return c;
}

// from + n - 1 must not pass 65535, or the cast wraps and the result is no longer ascending.
Array ascending(int n, Element from) {
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(from + i);
  return a;
}

}  // namespace

TEST(BubbleStopRules, FixturesPinThePassCounts) {
  Array lastMinimum = ascending(kN, 1);
  // A pass moves a small value only one place left, so the 0 at index 999 needs all 999 passes.
  // The flagged sort reaches its limit there and makes no extra pass without exchanges.
  lastMinimum.back() = 0;
  Array twoMinima = ascending(kN, 10);
  // Both 3s move left together, from 998 and 999 to 0 and 1, in 998 passes. The scan stops there;
  // the flagged sort needs one more pass to see no exchange.
  twoMinima[kN - 2] = twoMinima[kN - 1] = 3;
  Array front = ascending(kN, 0);
  std::swap(front[0], front[1]);
  struct Case {
    std::string name;
    Array data;
    Counts expected;
  };
  const std::vector<Case> cases = {
      {"sorted", ascending(kN, 0), {kN - 1, 1, 1}},
      {"minimum at the last index", lastMinimum, {kN - 1, kN - 1, kN - 1}},
      {"two equal minima at the end", twoMinima, {kN - 1, kN - 1, kN - 2}},
      {"one exchange at the front", front, {kN - 1, 2, 1}},
      {"all equal", Array(kN, 7), {kN - 1, 1, 1}},
  };
  for (const auto& c : cases) {
    const Counts ref = referenceCounts(c.data);
    EXPECT_EQ(ref.flagged, c.expected.flagged) << c.name;
    EXPECT_EQ(ref.scan, c.expected.scan) << c.name;
    Array out;
    const Counts got = kernelCounts(c.data, out);
    EXPECT_EQ(got.fixed, c.expected.fixed) << c.name;
    EXPECT_EQ(got.flagged, c.expected.flagged) << c.name;
    EXPECT_EQ(got.scan, c.expected.scan) << c.name;
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end())) << c.name;
  }
}

// The scan sees order right after the last exchanging pass, while the flagged sort must make one
// more pass to notice. That needs at least one exchange: on sorted input both make a single pass.
TEST(BubbleStopRules, FlaggedIsScanPlusOneBelowTheLimit) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 gen(seed);
    // Nearly sorted data so that the sort ends well before the limit.
    Array a = ascending(kN, 0);
    for (int k = 0; k < 20; ++k) std::swap(a[gen() % kN], a[gen() % kN]);
    const Counts ref = referenceCounts(a);
    Array out;
    const Counts got = kernelCounts(a, out);
    // At the limit the two counts can be equal, as with the minimum at the last index (999 and
    // 999), so the relation below holds only under it.
    ASSERT_LT(got.scan, kN - 1);
    EXPECT_EQ(got.flagged, got.scan + 1) << "seed " << seed;
    EXPECT_EQ(got.flagged, ref.flagged) << "seed " << seed;
    EXPECT_EQ(got.scan, ref.scan) << "seed " << seed;
    Array expected = a;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
  }
}

// The comparison must be strict. If equal values counted as exchanges, the flagged sort would run
// to its limit on an array of equal values.
TEST(BubblePass, EqualNeighboursAreNeverExchanged) {
  Array a = {4, 4, 4, 4};
  EXPECT_FALSE(bubblePass(a.data(), 4));
  Array b = {5, 5, 1};
  EXPECT_TRUE(bubblePass(b.data(), 3));
  EXPECT_EQ(b, (Array{5, 1, 5}));
}
