// time-split's copies of the threaded pair sorts' phases, with timestamps: the same parallel region,
// static loop and pair kernel per kernel target as the programs' phases (pair-team-phases.hpp), plus
// each thread's entry, end of compute and end of its flag store or fold, written once per region.
#pragma once

#include <time.h>

#include <cstdint>

#include "element.hpp"

// Nanoseconds on CLOCK_MONOTONIC, the clock of std::chrono::steady_clock and of Python's
// time.monotonic_ns(), so that a launcher can place main's stamps on its own timeline.
inline std::int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What one thread took in one region; entry 0 marks a thread that was not in the team.
struct ThreadStamp {
  std::int64_t entry;        // the thread's first statement in the region, before its block
  std::uint32_t computeNs;   // its block of compare-exchanges
  std::uint32_t flagNs;      // its flag store (or none) or its fold, after the block
};

// Where the threads of region `region` write: row t of `stamps` and `cpus` is thread t's, each row
// its own allocation, so no two threads ever write the same cache line.
struct RegionStamps {
  ThreadStamp* const* stamps;
  std::uint16_t* const* cpus;  // sched_getcpu() at the end of the thread's part
  int region;
};

// The phases of one kernel target, as the TeamPhaseTable of the programs holds them.
struct TimedPhaseTable {
  void (*sharedFlagPhase)(Element* p, int pairs, std::int8_t* flag, RegionStamps at);
  void (*reductionPhase)(Element* p, int pairs, std::int8_t& flag, RegionStamps at);
};

// The table of the kernel target that runs (activeKernelTarget()).
const TimedPhaseTable& activeTimedPhases();
