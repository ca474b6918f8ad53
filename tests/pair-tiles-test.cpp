// The tiled passes of the serial pair sort against the textbook loop, for every kernel target: pass
// by pass with the even phases' exchange bits, for strips shorter and longer than the lag between
// wavefronts and lengths around the edge rows' size, and the tiled layout batch by batch with the
// sweeps that exchanged, as pairs-serial reads them (SSE2 rows hold signed lanes, the others
// unsigned ones). pairs-serial's own loop over the batches is tested on the program
// (program-counts-test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "kernel-targets.hpp"
#include "probe-targets.hpp"
#include "pair-kernels.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

// Arrays whose disorder sits where a tiled pass could go wrong: at both ends, only in the first and
// last pair of every segment of the tiled layout (segments of n / lanes rows rounded up to even, at
// least the edge length's), only in an odd pair (the first even phase exchanges nothing), or
// everywhere.
std::vector<std::pair<std::string, Array>> fixtures(int n, const ProbeTable& probes) {
  Array ascending(n), descending(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
  }
  Array minimumLast = ascending, oddPairOnly = ascending, segmentEnds = ascending;
  minimumLast.back() = 0;
  if (n >= 3) std::swap(oddPairOnly[1], oddPairOnly[2]);
  const int lanes = std::max(1, probes.vectorBytes / static_cast<int>(sizeof(Element)));
  const int rows = (n + lanes - 1) / lanes, segment = std::max(rows + rows % 2, probes.tileEdgeLength / lanes);
  for (int s = 0; s < lanes; ++s) {
    for (const int i : {s * segment, s * segment + segment - 2}) {
      if (i + 1 < n) std::swap(segmentEnds[i], segmentEnds[i + 1]);
    }
  }
  return {{"ascending", ascending},
          {"descending", descending},
          {"minimum last", minimumLast},
          {"segment ends", segmentEnds},
          {"one odd pair", oddPairOnly},
          {"random", randomArray(n, 5 * n + 3, 65536)},
          {"few values", randomArray(n, 11 * n + 1, 3)}};
}

std::string where(const std::string& name, int n, int strip) {
  return name + ", n = " + std::to_string(n) + ", strip " + std::to_string(strip);
}

// Textbook sweeps of a[0..n); bit s of the result is set when the even phase of sweep s exchanged.
std::uint64_t textbookEvenPhaseBits(Array& a, int sweeps) {
  const int n = static_cast<int>(a.size());
  std::uint64_t bits = 0;
  for (int s = 0; s < sweeps; ++s) {
    if (textbookPairs(a.data(), n / 2)) bits |= std::uint64_t{1} << s;
    textbookPairs(a.data() + 1, (n - 1) / 2);
  }
  return bits;
}

// Textbook sweeps of a[0..n); bit s of the result is set when sweep s exchanged.
std::uint64_t textbookSweepBits(Array& a, int sweeps) {
  const int n = static_cast<int>(a.size());
  std::uint64_t bits = 0;
  for (int s = 0; s < sweeps; ++s) {
    bool swapped = textbookPairs(a.data(), n / 2);
    swapped |= textbookPairs(a.data() + 1, (n - 1) / 2);
    if (swapped) bits |= std::uint64_t{1} << s;
  }
  return bits;
}

class PairTiles : public EveryTarget {
 protected:
  void SetUp() override {
    EveryTarget::SetUp();
    if (!IsSkipped() && activeProbes().tilePasses == nullptr)
      GTEST_SKIP() << "the " << kernelTargetName(GetParam()) << " target has no tiled passes";
  }
};
}  // namespace

TEST_P(PairTiles, PassesEqualTheTextbookSweepsAndTheirEvenPhaseBits) {
  const ProbeTable& probes = activeProbes();
  const int edge = probes.tileEdgeLength;
  // Strips of 2 and 6 steps stop wavefronts short of their lag; 8 is the lag; 382 is what a 32 KiB
  // level-1 cache gives 32-byte rows; 1 << 20 runs every wavefront over the whole segment at once.
  for (const int strip : {2, 6, 8, 46, 382, 1 << 20}) {
    for (const int n : {2, 3, 17, 300, edge - 1, edge, edge + 1, edge + 35, 9605}) {
      for (auto& [name, data] : fixtures(n, probes)) {
        Array slow = data;
        for (int passes = 1; passes <= 3; ++passes) {
          const std::uint64_t expected = textbookEvenPhaseBits(slow, probes.tilePassSweeps);
          Array fast = data;
          ASSERT_EQ(probes.tilePasses(fast.data(), n, passes, strip), expected) << where(name, n, strip) << ", pass " << passes;
          ASSERT_EQ(fast, slow) << where(name, n, strip) << ", pass " << passes;
        }
      }
    }
  }
}

TEST_P(PairTiles, LayoutBatchesReportTheTextbookSweepsThatExchanged) {
  // Batches of whole passes, and batches that grow from one wavefront as pairs-serial's do; in a
  // layout on the heap, whose passes record every even phase, and in the scratch buffer, whose
  // passes record one sweep in a wavefront's and run again where the quiet sweep came.
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  static PairScratchRows scratch;
  for (const bool inScratch : {false, true}) {
    for (const bool growing : {false, true}) {
      for (const int strip : {2, k.tileStripRows(32L << 10)}) {
        for (const int n : {2, 3, 17, 300, 1001, probes.tileEdgeLength + 1}) {
          for (auto& [name, data] : fixtures(n, probes)) {
            Array slow = data, fast = data;  // an array in order stays where it is, the layout empty
            PairLayout layout = k.enterTiles(fast.data(), n, strip, inScratch ? &scratch : nullptr);
            ASSERT_EQ(layout.onHeap, !inScratch && layout.kind == PairLayoutKind::tiles) << where(name, n, strip);
            long long made = 0;
            for (int batch = 0; batch < n; ++batch) {  // n / 2 + 1 sweeps leave any array in order
              const int sweeps = growing ? pairBatchAfter(layout, made) : layout.batchSweeps;
              const std::uint64_t expected = textbookSweepBits(slow, sweeps);
              const std::uint64_t got = k.sweepBatch(layout, sweeps);
              made += sweeps;
              // Past its first quiet sweep a batch may say anything: the array no longer changes.
              const int busy = std::countr_one(expected);
              const std::uint64_t upToQuiet = busy < 63 ? (std::uint64_t{2} << busy) - 1 : ~std::uint64_t{0};
              const std::string what = where(name, n, strip) + ", batch " + std::to_string(batch) + " of " +
                                       std::to_string(sweeps) + " sweeps";
              ASSERT_EQ(got & upToQuiet, expected & upToQuiet) << what;
              if (sweeps < 64) {
                ASSERT_EQ(got >> sweeps, 0u) << what << ": bits past the batch";
              }
              if (busy < sweeps) break;
            }
            k.leaveLayout(layout, fast.data(), n);
            EXPECT_EQ(fast, slow) << where(name, n, strip);
          }
        }
      }
    }
  }
}

TEST_P(PairTiles, StripsAreEvenAndAtLeastTwoStepsForAnyCache) {
  const KernelTable& k = activeKernels();
  for (const long level1 : {0L, 1L, 1000L, 32L << 10, 48L << 10, 1L << 20}) {
    const int strip = k.tileStripRows(level1);
    EXPECT_GE(strip, 2) << level1;
    EXPECT_EQ(strip % 2, 0) << level1;
  }
}

SORTSUITE_ON_EVERY_TARGET(PairTiles);
