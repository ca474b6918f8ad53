// The bubble passes and batches of every kernel target against the textbook pass: the same array
// after every pass count and the same exchange flags and order tests, on every length from 2 to 300
// and at full size. The programs' stop rules over these batches are tested on the programs
// themselves (program-counts-test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "kernel-targets.hpp"
#include "order.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;
constexpr int kMaxLength = 300;
constexpr int kFullSize = 100000;

// A kernel under test: it makes `passes` passes and returns how many of them exchanged, counted
// from the first, or -1 when it does not count.
struct Kernel {
  std::string name;
  int passes;
  std::function<int(Element*, int)> run;
};

// The kernels of the target that runs: the passes, and the batches of both sizes.
std::vector<Kernel> kernels() {
  const KernelTable& k = activeKernels();
  std::vector<Kernel> all = {
      {"pass", 1, [&k](Element* a, int n) { return k.bubblePass(a, n) ? 1 : 0; }},
      {"uncounted pass", 1, [&k](Element* a, int n) { return k.bubblePassUncounted(a, n), -1; }},
  };
  for (const auto& [size, passes] :
       {std::pair{"full", k.bubbleBatch}, std::pair{"short", k.bubbleShortBatch}, std::pair{"one-pass", 1}}) {
    const std::string batch = std::string(size) + " batch";
    all.push_back({"fixed " + batch, passes, [&k, p = passes](Element* a, int n) { return k.bubbleFixedBatch(a, n, p), -1; }});
    all.push_back({"flagged " + batch, passes, [&k, p = passes](Element* a, int n) { return k.bubbleFlaggedBatch(a, n, p); }});
    all.push_back({"scan " + batch, passes, [&k, p = passes](Element* a, int n) { return k.bubbleScanBatch(a, n, p), -1; }});
  }
  return all;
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

// The pairs that the order test from the front compares on a[0..n): up to the first out of order.
long long testComparisons(const Array& a) {
  const int n = static_cast<int>(a.size()), at = firstDisorder(a.data(), n);
  return at < n ? at : n - 1;
}

class BubbleKernels : public EveryTarget {};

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
  // Textbook passes, each followed by its order test until one finds order, against one batch of
  // either size: the same array (every pass of the batch runs), the passes up to that test and its
  // comparisons.
  std::mt19937 gen(9);
  for (const int batch : {activeKernels().bubbleBatch, activeKernels().bubbleShortBatch, 1}) {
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
        const BubbleScanBatch got = activeKernels().bubbleScanBatch(fast.data(), n, batch);
        const std::string what = "length " + std::to_string(n) + ", batch " + std::to_string(batch);
        EXPECT_EQ(fast, slow) << what;
        EXPECT_EQ(got.passes, expected.passes) << what;
        EXPECT_EQ(got.inOrder, expected.inOrder) << what;
        EXPECT_EQ(got.comparisons, expected.comparisons) << what;
      }
    }
  }
}

TEST_P(BubbleKernels, OrderTestStopsAtTheFirstDisorder) {
  // An ascending array with one pair out of order at each place, at lengths around the vector
  // blocks, equal neighbours included: the target's test finds the textbook's pair.
  for (int n = 0; n <= 80; ++n) {
    Array a(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(1 + i / 3);
    EXPECT_EQ(activeKernels().firstDisorder(a.data(), n), firstDisorder(a.data(), n)) << "length " << n;
    for (int at = 1; at < n; ++at) {
      Array b = a;
      b[at] = static_cast<Element>(b[at - 1] - 1);
      if (at + 1 < n) b[at + 1] = 0;  // a second disorder after the first
      EXPECT_EQ(activeKernels().firstDisorder(b.data(), n), at) << "length " << n << ", disorder at " << at;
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

SORTSUITE_ON_EVERY_TARGET(BubbleKernels);

// The textbook loop with shortened passes, timed beside the full-pass one, sorts every array as the
// full passes do and makes as many passes: a pass leaves the largest value it met at its end.
TEST(TextbookLoops, ShortenedPassesSortAsTheFullOnes) {
  std::mt19937 gen(6);
  for (int n = 0; n <= kMaxLength; ++n) {
    Array full = randomArray(n, gen);
    Array shortened = full;
    EXPECT_EQ(textbookSortShortened(shortened.data(), n), textbookSortFixed(full.data(), n)) << "length " << n;
    EXPECT_EQ(shortened, full) << "length " << n;
    EXPECT_TRUE(std::is_sorted(shortened.begin(), shortened.end())) << "length " << n;
  }
}
