// The bubble passes and batches of every kernel target against the textbook pass: the same array
// after every pass count and the same exchange flags, on every length from 2 to 300 and at full
// size; and the three sort drivers against textbook sorts with the three stop rules, on every
// such length and on fixtures that pin the pass counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bubble-kernels.hpp"
#include "every-target.hpp"
#include "order.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;
constexpr int kMaxLength = 300;
constexpr int kFullSize = 100000;
constexpr int kFixtureSize = 1000;

// A kernel under test: it makes `passes` passes and returns how many of them exchanged, counted
// from the first, or -1 when it does not count.
struct Kernel {
  std::string name;
  int passes;
  std::function<int(Element*, int)> run;
};

// The kernels of the target that runs.
std::vector<Kernel> kernels() {
  const KernelTable& k = activeKernels();
  return {
      {"pass", 1, [&k](Element* a, int n) { return k.bubblePass(a, n) ? 1 : 0; }},
      {"uncounted pass", 1, [&k](Element* a, int n) { return k.bubblePassUncounted(a, n), -1; }},
      {"fixed batch", k.bubbleBatch, [&k](Element* a, int n) { return k.bubbleFixedBatch(a, n), -1; }},
      {"flagged batch", k.bubbleBatch, k.bubbleFlaggedBatch},
      {"scan batch", k.bubbleBatch, [&k](Element* a, int n) { return k.bubbleScanBatch(a, n), -1; }},
  };
}

// Random values: a narrow range for some lengths so that equal neighbours are common.
Array randomArray(int n, std::mt19937& gen) {
  const unsigned range = n % 3 == 0 ? 4 : 65536;
  Array a(n);
  for (Element& x : a) x = static_cast<Element>(gen() % range);
  return a;
}

// An ascending array with `swaps` random exchanges, so that the sorts end at varied pass counts.
Array nearlySorted(int n, int swaps, std::mt19937& gen) {
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(i / 2);
  for (int k = 0; k < swaps; ++k) std::swap(a[gen() % n], a[gen() % n]);
  return a;
}

Array ascending(int n, Element from) {
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(from + i);
  return a;
}

// Textbook passes until `passes` are made; returns how many exchanged, counted from the first.
int textbookPasses(Array& a, int passes) {
  int exchanged = 0;
  for (int p = 0; p < passes; ++p)
    if (textbookBubblePass(a.data(), static_cast<int>(a.size())) && exchanged == p) ++exchanged;
  return exchanged;
}

// Runs `kernel` on a copy of `data` again and again up to `totalPasses` passes, checking the array
// and the exchange count after each call against the textbook.
void expectSameAsTextbook(const Kernel& kernel, const Array& data, int totalPasses, const std::string& what) {
  const int n = static_cast<int>(data.size());
  Array fast = data, slow = data;
  for (int done = 0; done < totalPasses; done += kernel.passes) {
    const int got = kernel.run(fast.data(), n);
    const int expected = textbookPasses(slow, kernel.passes);
    ASSERT_EQ(fast, slow) << kernel.name << ", " << what << ", after " << done + kernel.passes << " passes";
    if (got >= 0) {
      ASSERT_EQ(got, expected) << kernel.name << ", " << what << ", after " << done + kernel.passes;
    }
  }
}

// The pass counts of the three stop rules, and the pairs the scan sort's order tests compared
// (not pinned by the fixtures, which leave it -1).
struct Counts {
  int fixed, flagged, scan;
  long long scanComparisons = -1;
};

// The pairs that the order test from the front compares on a[0..n): up to the first out of order.
long long testComparisons(const Array& a) {
  const int n = static_cast<int>(a.size()), at = firstDisorder(a.data(), n);
  return at < n ? at : n - 1;
}

// The textbook scan sort, its order tests' comparisons counted.
ScanCounts textbookScanCounted(Array& a) {
  const int n = static_cast<int>(a.size());
  ScanCounts made{0, 0};
  while (made.passes < n - 1) {
    ++made.passes;
    textbookBubblePass(a.data(), n);
    made.comparisons += testComparisons(a);
    if (isNonDecreasing(a.data(), n)) break;
  }
  return made;
}

// The textbook sorts with the three stop rules; `sorted` receives the fixed sort's array.
Counts referenceCounts(const Array& data, Array& sorted) {
  const int n = static_cast<int>(data.size());
  Array flagged = data, scan = data;
  sorted = data;
  const int fixed = textbookSortFixed(sorted.data(), n);
  const int flaggedPasses = textbookSortFlagged(flagged.data(), n);
  const ScanCounts scanned = textbookScanCounted(scan);
  EXPECT_EQ(scanned.passes, textbookSortScan(Array(data).data(), n));
  return {fixed, flaggedPasses, scanned.passes, scanned.comparisons};
}

// The three drivers on `data`: their pass counts; each must leave the reference's array.
Counts driverCounts(const Array& data, const std::string& what) {
  const int n = static_cast<int>(data.size());
  Array expectedArray;
  referenceCounts(data, expectedArray);
  Array fixed = data, flagged = data, scan = data;
  const ScanCounts scanned = bubbleSortScan(scan.data(), n);
  const Counts got = {bubbleSortFixed(fixed.data(), n), bubbleSortFlagged(flagged.data(), n), scanned.passes,
                      scanned.comparisons};
  EXPECT_EQ(fixed, expectedArray) << what;
  EXPECT_EQ(flagged, expectedArray) << what;
  EXPECT_EQ(scan, expectedArray) << what;
  return got;
}

// The three drivers on `data` against referenceCounts.
void expectDriversLikeReference(const Array& data, const std::string& what) {
  Array sorted;
  const Counts expected = referenceCounts(data, sorted);
  const Counts got = driverCounts(data, what);
  EXPECT_EQ(got.fixed, expected.fixed) << what;
  EXPECT_EQ(got.flagged, expected.flagged) << what;
  EXPECT_EQ(got.scan, expected.scan) << what;
  EXPECT_EQ(got.scanComparisons, expected.scanComparisons) << what;
}

class BubbleKernels : public EveryTarget {};
class BubbleDrivers : public EveryTarget {};

}  // namespace

TEST_P(BubbleKernels, SameAsTextbookOnEveryShortLength) {
  std::mt19937 gen(4);
  for (const Kernel& kernel : kernels()) {
    const int totalPasses = std::max(kernel.passes, kMaxLength);
    for (int n = 2; n <= kMaxLength; ++n)
      expectSameAsTextbook(kernel, randomArray(n, gen), totalPasses, "length " + std::to_string(n));
  }
}

TEST_P(BubbleKernels, SameAsTextbookAtFullSize) {
  std::mt19937 gen(5);
  const Array data = randomArray(kFullSize + 1, gen);
  for (const Kernel& kernel : kernels())
    expectSameAsTextbook(kernel, Array(data.begin(), data.end() - 1), kernel.passes, "full size");
}

TEST_P(BubbleKernels, ExchangeCountsEndInsideABatch) {
  // Nearly sorted data stops exchanging after a few passes, at a different pass for each seed.
  std::mt19937 gen(6);
  for (const Kernel& kernel : kernels())
    for (int n : {40, 97, 300, 1000})
      for (int trial = 0; trial < 8; ++trial)
        expectSameAsTextbook(kernel, nearlySorted(n, 1 + trial, gen), kernel.passes,
                             "nearly sorted, length " + std::to_string(n));
}

TEST_P(BubbleKernels, ScanBatchTestsAfterEveryPassLikeTheTextbook) {
  // Textbook passes, each followed by its order test until one finds order, against one batch:
  // the same array (every pass of the batch runs), the passes up to that test and its comparisons.
  const int batch = activeKernels().bubbleBatch;
  std::mt19937 gen(9);
  for (int n : {2, 3, 17, 40, 97, 300, 1000, 4099}) {
    for (const Array& data : {randomArray(n, gen), nearlySorted(n, 2, gen), nearlySorted(n, 0, gen)}) {
      Array fast = data, slow = data;
      BubbleScanBatch expected{0, false, 0};
      for (int p = 0; p < batch; ++p) {
        textbookBubblePass(slow.data(), n);
        if (expected.inOrder) continue;
        ++expected.passes;
        expected.comparisons += testComparisons(slow);
        expected.inOrder = isNonDecreasing(slow.data(), n);
      }
      const BubbleScanBatch got = activeKernels().bubbleScanBatch(fast.data(), n);
      EXPECT_EQ(fast, slow) << "length " << n;
      EXPECT_EQ(got.passes, expected.passes) << "length " << n;
      EXPECT_EQ(got.inOrder, expected.inOrder) << "length " << n;
      EXPECT_EQ(got.comparisons, expected.comparisons) << "length " << n;
    }
  }
}

TEST_P(BubbleKernels, EqualNeighboursAreNeverExchanged) {
  Array a = {4, 4, 4, 4};
  EXPECT_FALSE(activeKernels().bubblePass(a.data(), 4));
  Array b = {5, 5, 1};
  EXPECT_TRUE(activeKernels().bubblePass(b.data(), 3));
  EXPECT_EQ(b, (Array{5, 1, 5}));
}

TEST_P(BubbleDrivers, StopRulesOnEveryShortLength) {
  std::mt19937 gen(7);
  for (int n = 1; n <= kMaxLength; ++n) {
    expectDriversLikeReference(randomArray(n, gen), "random, length " + std::to_string(n));
    expectDriversLikeReference(nearlySorted(n, 3, gen), "nearly sorted, length " + std::to_string(n));
  }
}

TEST_P(BubbleDrivers, FixturesPinThePassCounts) {
  constexpr int n = kFixtureSize;
  Array lastMinimum = ascending(n, 1);
  lastMinimum.back() = 0;
  Array twoMinima = ascending(n, 10);
  twoMinima[n - 2] = twoMinima[n - 1] = 3;
  Array front = ascending(n, 0);
  std::swap(front[0], front[1]);
  struct Case {
    std::string name;
    Array data;
    Counts expected;
  };
  const std::vector<Case> cases = {
      {"sorted", ascending(n, 0), {n - 1, 1, 1}},
      {"minimum at the last index", lastMinimum, {n - 1, n - 1, n - 1}},
      {"two equal minima at the end", twoMinima, {n - 1, n - 1, n - 2}},
      {"one exchange at the front", front, {n - 1, 2, 1}},
      {"all equal", Array(n, 7), {n - 1, 1, 1}},
  };
  for (const auto& c : cases) {
    Array sorted;
    const Counts ref = referenceCounts(c.data, sorted);
    EXPECT_EQ(ref.flagged, c.expected.flagged) << c.name;
    EXPECT_EQ(ref.scan, c.expected.scan) << c.name;
    const Counts got = driverCounts(c.data, c.name);
    EXPECT_EQ(got.fixed, c.expected.fixed) << c.name;
    EXPECT_EQ(got.flagged, c.expected.flagged) << c.name;
    EXPECT_EQ(got.scan, c.expected.scan) << c.name;
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << c.name;
  }
}

TEST_P(BubbleDrivers, OrderReachedAtEachPlaceOfABatch) {
  // A least value at index m reaches the front in exactly m passes: order comes after the first, a
  // middle and the last pass of a batch, the first of the next, and at the pass limit.
  const int batch = activeKernels().bubbleBatch, n = 4 * batch + 5;
  for (int m : {1, 2, batch / 2, batch - 1, batch, batch + 1, 2 * batch + batch / 2, 3 * batch, n - 2, n - 1}) {
    if (m < 1) continue;
    Array data = ascending(n, 1);
    data[m] = 0;
    const std::string what = "minimum at " + std::to_string(m);
    const Counts got = driverCounts(data, what);
    EXPECT_EQ(got.fixed, n - 1) << what;
    EXPECT_EQ(got.scan, m) << what;
    EXPECT_EQ(got.flagged, std::min(m + 1, n - 1)) << what;
    expectDriversLikeReference(data, what);
  }
}

TEST_P(BubbleDrivers, FlaggedIsScanPlusOneBelowTheLimit) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 gen(seed);
    // Nearly sorted data so that the sort ends well before the limit.
    Array a = ascending(kFixtureSize, 0);
    for (int k = 0; k < 20; ++k) std::swap(a[gen() % kFixtureSize], a[gen() % kFixtureSize]);
    Array sorted;
    const Counts ref = referenceCounts(a, sorted);
    const Counts got = driverCounts(a, "seed " + std::to_string(seed));
    ASSERT_LT(got.scan, kFixtureSize - 1);
    EXPECT_EQ(got.flagged, got.scan + 1) << "seed " << seed;
    EXPECT_EQ(got.flagged, ref.flagged) << "seed " << seed;
    EXPECT_EQ(got.scan, ref.scan) << "seed " << seed;
    Array expected = a;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
  }
}

TEST_P(BubbleDrivers, FlaggedStopsInsideABatchAtFullSize) {
  // Each value displaced by fewer than 100 places: the sort needs 98 passes, which ends it inside a
  // batch (batches are 48 passes with AVX2, 32 with 16-byte vectors) after whole batches before it.
  std::mt19937 gen(8);
  Array data(kFullSize);
  for (int i = 0; i < kFullSize; ++i) data[i] = static_cast<Element>(i / 2);
  for (int i = 0; i + 100 < kFullSize; i += 1000) std::swap(data[i], data[i + gen() % 100]);
  Array slow = data;
  int expected = 0;
  while (true) {
    ++expected;
    if (!textbookBubblePass(slow.data(), kFullSize)) break;
  }
  Array fast = data;
  EXPECT_EQ(bubbleSortFlagged(fast.data(), kFullSize), expected);
  EXPECT_EQ(fast, slow);
}

SORTSUITE_ON_EVERY_TARGET(BubbleKernels);
SORTSUITE_ON_EVERY_TARGET(BubbleDrivers);
