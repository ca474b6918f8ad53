// The tiled passes of the serial pair sort against the textbook loop, for every kernel target: pass
// by pass with the even phases' exchange bits, for strips shorter and longer than the lag between
// wavefronts and lengths around the edge rows' size, whole sorts on both sides of the switch from
// the lane walk, and sorts that end on the first sweep of a later pass (SSE2 rows hold signed
// lanes, the others unsigned ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "every-target.hpp"
#include "pair-kernels.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

// Arrays whose disorder sits where a tiled pass could go wrong: at both ends, only in the first and
// last pair of every segment of the tiled layout (segments of n / lanes rows rounded up to even, at
// least the edge length's), only in an odd pair (the first even phase exchanges nothing), or
// everywhere.
std::vector<std::pair<std::string, Array>> fixtures(int n, const KernelTable& k) {
  Array ascending(n), descending(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
  }
  Array minimumLast = ascending, oddPairOnly = ascending, segmentEnds = ascending;
  minimumLast.back() = 0;
  if (n >= 3) std::swap(oddPairOnly[1], oddPairOnly[2]);
  const int lanes = std::max(1, k.vectorBytes / static_cast<int>(sizeof(Element)));
  const int rows = (n + lanes - 1) / lanes, segment = std::max(rows + rows % 2, k.tileEdgeLength / lanes);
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

class PairTiles : public EveryTarget {
 protected:
  void SetUp() override {
    EveryTarget::SetUp();
    if (!IsSkipped() && activeKernels().tilePasses == nullptr)
      GTEST_SKIP() << "the " << kernelTargetName(GetParam()) << " target has no tiled passes";
  }
};
}  // namespace

TEST_P(PairTiles, PassesEqualTheTextbookSweepsAndTheirEvenPhaseBits) {
  const KernelTable& k = activeKernels();
  const int edge = k.tileEdgeLength;
  // Strips of 2 and 6 steps stop wavefronts short of their lag; 8 is the lag; 382 is what a 32 KiB
  // level-1 cache gives 32-byte rows; 1 << 20 runs every wavefront over the whole segment at once.
  for (const int strip : {2, 6, 8, 46, 382, 1 << 20}) {
    for (const int n : {2, 3, 17, 300, edge - 1, edge, edge + 1, edge + 35, 9605}) {
      for (auto& [name, data] : fixtures(n, k)) {
        Array slow = data;
        for (int passes = 1; passes <= 3; ++passes) {
          const std::uint64_t expected = textbookEvenPhaseBits(slow, k.tilePassSweeps);
          Array fast = data;
          ASSERT_EQ(k.tilePasses(fast.data(), n, passes, strip), expected) << where(name, n, strip) << ", pass " << passes;
          ASSERT_EQ(fast, slow) << where(name, n, strip) << ", pass " << passes;
        }
      }
    }
  }
}

TEST_P(PairTiles, SortsGiveTheTextbookArrayAndSweeps) {
  const KernelTable& k = activeKernels();
  for (const int strip : {2, k.tileStripRows(32L << 10)}) {
    for (const int n : {2, 3, 17, 300, 1001, k.tileEdgeLength + 1}) {
      for (auto& [name, data] : fixtures(n, k)) {
        Array slow = data, fast = data;
        const int sweeps = textbookPairSort(slow.data(), n);
        EXPECT_EQ(tileSortSerial(fast.data(), n, strip), sweeps) << where(name, n, strip);
        EXPECT_EQ(fast, slow) << where(name, n, strip);
      }
    }
  }
}

TEST_P(PairTiles, AQuietSweepThatOpensALaterPassEndsTheSort) {
  const KernelTable& k = activeKernels();
  // Ascending with the minimum at place p: it travels two places a sweep, so p sets the sweeps.
  // Each case ends with the first sweep of a pass after the first, which counts only what it finds.
  const int n = 1001;
  const int strip = k.tileStripRows(32L << 10);
  for (const int passes : {1, 2}) {
    const int wanted = passes * k.tilePassSweeps + 1;
    bool found = false;
    for (int p = 0; p < n && !found; ++p) {
      Array data(n);
      for (int i = 0; i < n; ++i) data[i] = static_cast<Element>(i < p ? i + 1 : i == p ? 0 : i);
      Array slow = data, tiled = data, serial = data;
      if (textbookPairSort(slow.data(), n) != wanted) continue;
      found = true;
      EXPECT_EQ(tileSortSerial(tiled.data(), n, strip), wanted) << "minimum at " << p;
      EXPECT_EQ(pairSortSerial(serial.data(), n, 0), wanted) << "minimum at " << p;
      EXPECT_EQ(tiled, slow) << "minimum at " << p;
      EXPECT_EQ(serial, slow) << "minimum at " << p;
    }
    EXPECT_TRUE(found) << "no place of the minimum takes " << wanted << " sweeps";
  }
}

TEST_P(PairTiles, TheSerialSortTilesAnyLengthWhenTheLevel1CacheIsSmall) {
  const KernelTable& k = activeKernels();
  // A level-1 cache of 0 sends every length to the tiles, in 2-step strips (the strips of larger
  // caches are tried on tileSortSerial above).
  const long level1 = 0;
  const int strip = k.tileStripRows(level1);
  for (const int n : {2, 300, 1001, k.tileEdgeLength + 1}) {
    ASSERT_FALSE(k.laneWalkFits(n, level1)) << n;
    for (auto& [name, data] : fixtures(n, k)) {
      Array slow = data, fast = data;
      const int sweeps = textbookPairSort(slow.data(), n);
      EXPECT_EQ(pairSortSerial(fast.data(), n, level1), sweeps) << where(name, n, strip);
      EXPECT_EQ(fast, slow) << where(name, n, strip);
    }
  }
}

TEST_P(PairTiles, BothSidesOfTheSwitchFromTheLaneWalkGiveTheTextbookResult) {
  const KernelTable& k = activeKernels();
  // The smallest level-1 cache (in rows of the target's width) that the lane walk of 1024 elements
  // fits: 1025 elements need a row more and go to the tiles.
  long level1 = 0;
  while (!k.laneWalkFits(1024, level1)) level1 += k.vectorBytes;
  ASSERT_FALSE(k.laneWalkFits(1025, level1));
  for (const int n : {1023, 1024, 1025, 1026}) {
    for (auto& [name, data] : fixtures(n, k)) {
      Array slow = data, fast = data;
      const int sweeps = textbookPairSort(slow.data(), n);
      EXPECT_EQ(pairSortSerial(fast.data(), n, level1), sweeps) << name << ", n = " << n;
      EXPECT_EQ(fast, slow) << name << ", n = " << n;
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
