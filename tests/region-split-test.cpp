// How time-split divides a parallel region's wall time (region-split.hpp), on stand-in stamps: the
// parts, the slowest and the last member, and that the parts add up to the region's wall time.
#include <gtest/gtest.h>

#include <vector>

#include "region-split.hpp"

namespace {

struct Case {
  const char* what;
  // Each row gives a member's start, compute time, flag time and whether it had work, so its end
  // is the sum of the three times.
  std::vector<MemberTimes> members;
  // Counted from the same zero as the members' starts, so it is also the region's wall time.
  std::int64_t joined;
  RegionParts expected;
};

// In the third row member 0 computes longest and ends at 10 + 900 + 10 = 920, member 1 at 600 +
// 300 + 100 = 1000. So lateMember is 80, join is 1050 - 1000 = 50, and the imbalance is 900 less
// the mean of 600.
const Case kCases[] = {
    {"one member", {{100, 1000, 50, true}}, 1300, {100, 1000, 0, 50, 0, 150, 0, 0}},
    {"the slowest member ends last", {{10, 500, 20, true}, {30, 900, 40, true}}, 1100, {30, 700, 200, 40, 0, 130, 1, 1}},
    {"a member that started late ends after the slowest",
     {{10, 900, 10, true}, {600, 300, 100, true}},
     1050,
     {10, 600, 300, 10, 80, 50, 0, 1}},
    {"an empty block stays out of the equal split's mean",
     {{5, 800, 0, true}, {8, 600, 0, true}, {9, 3, 0, false}},
     900,
     {5, 700, 100, 0, 0, 95, 0, 0}},
    {"ties go to the lower member", {{20, 400, 5, true}, {20, 400, 5, true}}, 450, {20, 400, 0, 5, 0, 25, 0, 0}},
    {"no member has work (a phase without pairs)", {{5, 10, 2, false}, {7, 4, 1, false}}, 30, {5, 0, 10, 2, 0, 13, 0, 0}},
};

TEST(RegionSplit, PartsOnATableOfRegions) {
  for (const Case& c : kCases) {
    // The expectations do not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.what);
    const RegionParts p = splitRegion(c.members.data(), static_cast<int>(c.members.size()), c.joined);
    EXPECT_DOUBLE_EQ(p.fork, c.expected.fork);
    EXPECT_DOUBLE_EQ(p.computeEqual, c.expected.computeEqual);
    EXPECT_DOUBLE_EQ(p.imbalance, c.expected.imbalance);
    EXPECT_DOUBLE_EQ(p.flag, c.expected.flag);
    EXPECT_DOUBLE_EQ(p.lateMember, c.expected.lateMember);
    EXPECT_DOUBLE_EQ(p.join, c.expected.join);
    EXPECT_EQ(p.slowest, c.expected.slowest);
    EXPECT_EQ(p.last, c.expected.last);
  }
}

TEST(RegionSplit, PartsAddUpToTheWallTimeAndNoneIsNegative) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const RegionParts p = splitRegion(c.members.data(), static_cast<int>(c.members.size()), c.joined);
    // Checked part by part, since a negative part could cancel against another and leave the sum
    // right.
    for (const double part : {p.fork, p.computeEqual, p.imbalance, p.flag, p.lateMember, p.join}) EXPECT_GE(part, 0);
    EXPECT_DOUBLE_EQ(p.fork + p.computeEqual + p.imbalance + p.flag + p.lateMember + p.join,
                     static_cast<double>(c.joined));
  }
}

}  // namespace
