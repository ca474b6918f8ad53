// How time-split divides one parallel region's wall time, from the fork to the master's going on
// after the join, into parts that add up to it, from each member's stamps; no OpenMP here, so that
// tests can hand it stand-in stamps.
#pragma once

#include <cstdint>

// One member's stamps in one region, in nanoseconds after the fork.
struct MemberTimes {
  std::int64_t entry;    // its first statement in the region
  std::int64_t compute;  // its block of work
  std::int64_t flag;     // its flag store or fold after the block (0 where there is none)
  bool hasWork;          // whether the static split gave it a non-empty block
};

// The region's wall time along its slowest member S (the longest compute) and its last member L
// (the last to end): fork + computeEqual + imbalance + flag + lateMember + join = the wall time.
struct RegionParts {
  double fork;          // the fork to S's entry
  double computeEqual;  // the mean compute of the members with work: an equal-speed split's compute
  double imbalance;     // S's compute above that mean: what the static split waits for the slowest
  double flag;          // S's flag store or fold
  double lateMember;    // S's end to L's end: a member that started late or stalled after its block
  double join;          // L's end to the master's going on
  int slowest;          // S
  int last;             // L
};

// The end of member m after the fork.
inline std::int64_t memberEnd(const MemberTimes& m) { return m.entry + m.compute + m.flag; }

// Splits a region of `members` members (at least one) that the master left at `joined` ns after
// the fork; ties go to the lower member number.
inline RegionParts splitRegion(const MemberTimes* m, int members, std::int64_t joined) {
  int slowest = 0, last = 0, working = 0;
  std::int64_t workSum = 0;
  for (int t = 0; t < members; ++t) {
    if (m[t].compute > m[slowest].compute) slowest = t;
    if (memberEnd(m[t]) > memberEnd(m[last])) last = t;
    if (m[t].hasWork) {
      ++working;
      workSum += m[t].compute;
    }
  }
  const MemberTimes& s = m[slowest];
  const double equal = working > 0 ? static_cast<double>(workSum) / working : 0.0;
  return {static_cast<double>(s.entry),
          equal,
          static_cast<double>(s.compute) - equal,
          static_cast<double>(s.flag),
          static_cast<double>(memberEnd(m[last]) - memberEnd(s)),
          static_cast<double>(joined - memberEnd(m[last])),
          slowest,
          last};
}
