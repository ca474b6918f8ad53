// The tiled passes of the serial pair sort against the textbook loop: pass by pass with the even
// phases' exchange bits, for strips shorter and longer than the lag between wavefronts, lengths
// around the edge rows' size and rows of unsigned and of signed lanes, and whole sorts on both
// sides of the switch from the lane walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pair-kernels.hpp"
#include "pair-tiles.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;

// Eight signed lanes, as on an instruction set that orders only signed 16-bit lanes.
using SignedRow = std::int16_t __attribute__((vector_size(16)));

// Arrays whose disorder sits where a tiled pass could go wrong: at both ends, only in the first and
// last pair of every segment of the tiled layout, only in an odd pair (the first even phase
// exchanges nothing), or everywhere.
template <class Row = LaneRow>
std::vector<std::pair<std::string, Array>> fixtures(int n) {
  Array ascending(n), descending(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
  }
  Array minimumLast = ascending, oddPairOnly = ascending, segmentEnds = ascending;
  minimumLast.back() = 0;
  if (n >= 3) std::swap(oddPairOnly[1], oddPairOnly[2]);
  const int segment = tileRowsFor<Row>(n);
  for (int s = 0; s < kRowLanes<Row>; ++s) {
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

// A segment is at least the edge rows: so many elements fill exactly that many, one more a row more.
template <class Row>
constexpr int kEdgeLength = kTileEdgeRows * kRowLanes<Row>;

// Both kinds of row.
template <class Row>
class PairTiles : public testing::Test {};
using RowKinds = testing::Types<LaneRow, SignedRow>;
TYPED_TEST_SUITE(PairTiles, RowKinds);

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

}  // namespace

TYPED_TEST(PairTiles, PassesEqualTheTextbookSweepsAndTheirEvenPhaseBits) {
  using Row = TypeParam;
  constexpr int edge = kEdgeLength<Row>;
  // Strips of 2 and 6 steps stop wavefronts short of their lag; 8 is the lag; 382 is what a 32 KiB
  // level-1 cache gives; 1 << 20 runs every wavefront over the whole segment in one strip.
  for (const int strip : {2, 6, 8, 46, 382, 1 << 20}) {
    for (const int n : {2, 3, 17, 300, edge - 1, edge, edge + 1, edge + 35, 9605}) {
      for (auto& [name, data] : fixtures<Row>(n)) {
        const int segment = tileRowsFor<Row>(n);
        const std::unique_ptr<Row[]> rows(new Row[tileBufferRows<Row>(n)]);
        Array slow = data, fast(n);
        toTiles(data.data(), n, rows.get(), segment);
        for (int pass = 0; pass < 3; ++pass) {
          const std::uint64_t expected = textbookEvenPhaseBits(slow, kTileSweeps);
          ASSERT_EQ(tilePass(rows.get(), segment, strip), expected) << where(name, n, strip) << ", pass " << pass;
          fromTiles(rows.get(), segment, fast.data(), n);
          ASSERT_EQ(fast, slow) << where(name, n, strip) << ", pass " << pass;
        }
      }
    }
  }
}

TYPED_TEST(PairTiles, SortsGiveTheTextbookArrayAndSweeps) {
  using Row = TypeParam;
  for (const int strip : {2, stripRowsFor(32L << 10, sizeof(Row))}) {
    for (const int n : {2, 3, 17, 300, 1001, kEdgeLength<Row> + 1}) {
      const std::unique_ptr<Row[]> rows(new Row[tileBufferRows<Row>(n)]);
      for (auto& [name, data] : fixtures<Row>(n)) {
        Array slow = data, fast = data;
        const int sweeps = textbookPairSort(slow.data(), n);
        EXPECT_EQ(tileSort(fast.data(), n, rows.get(), strip), sweeps) << where(name, n, strip);
        EXPECT_EQ(fast, slow) << where(name, n, strip);
      }
    }
  }
}

TEST(PairTileSort, TheSerialSortTilesAnyLengthWhenTheLevel2CacheIsSmall) {
  // A level-2 cache of 0 sends every length to the tiles; a level-1 cache of 0 gives 2-step strips.
  for (const long level1 : {0L, 32L << 10}) {
    const CacheBytes caches{level1, 0};
    const int strip = stripRowsFor(level1, sizeof(LaneRow));
    for (const int n : {2, 300, 1001, kEdgeLength<LaneRow> + 1}) {
      for (auto& [name, data] : fixtures(n)) {
        Array slow = data, fast = data;
        const int sweeps = textbookPairSort(slow.data(), n);
        EXPECT_EQ(pairSortSerial(fast.data(), n, caches), sweeps) << where(name, n, strip);
        EXPECT_EQ(fast, slow) << where(name, n, strip);
      }
    }
  }
}

TEST(PairTileSort, BothSidesOfTheSwitchFromTheLaneWalkGiveTheTextbookResult) {
  // 1024 elements are 64 lane rows: with their edges 96 rows of 32 bytes, half of a 6,144-byte
  // level-2 cache. 1025 elements need a row more and go to the tiles.
  const CacheBytes caches{0, 2L * (laneRowsFor(1024) + 2 * kEdgeRows) * static_cast<long>(sizeof(LaneRow))};
  ASSERT_TRUE(laneWalkFits(1024, caches));
  ASSERT_FALSE(laneWalkFits(1025, caches));
  for (const int n : {1023, 1024, 1025, 1026}) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data, fast = data;
      const int sweeps = textbookPairSort(slow.data(), n);
      EXPECT_EQ(pairSortSerial(fast.data(), n, caches), sweeps) << name << ", n = " << n;
      EXPECT_EQ(fast, slow) << name << ", n = " << n;
    }
  }
}

TEST(PairTileSort, StripsAreEvenAndAtLeastTwoStepsForAnyCache) {
  for (const long level1 : {0L, 1L, 1000L, 32L << 10, 48L << 10, 1L << 20}) {
    const int strip = stripRowsFor(level1, sizeof(LaneRow));
    EXPECT_GE(strip, 2) << level1;
    EXPECT_EQ(strip % 2, 0) << level1;
  }
}
