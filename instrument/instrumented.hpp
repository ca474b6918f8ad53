// What an instrumented build of a program records. The program's own translation unit is compiled a
// second time with its main renamed programMain and linked with this folder: its kernel table comes
// from kernel-table.cpp, its calls into the C library and libgomp reach runtime-wraps.cpp through the
// linker's --wrap, and instrumented-main.cpp runs programMain and reports what these saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "element.hpp"

int programMain();                              // the program's main, renamed at its second compile
extern const char* const kInstrumentedProgram;  // its name in the table of programs
extern const int kInstrumentedLength;           // its array's length in this build
extern Element A[];                             // its array, of the program's length

// Nanoseconds on CLOCK_MONOTONIC, the clock of std::chrono::steady_clock and of Python's
// time.monotonic_ns(), so that a launcher can place main's stamps on its own timeline.
std::int64_t monotonicNs();

// What one member took in one region; entry 0 marks a thread that was not in the team.
struct ThreadStamp {
  std::int64_t entry;       // the member's start in the outlined region body
  std::uint32_t computeNs;  // from there to the end of its last kernel or qsort call
  std::uint32_t flagNs;     // from there to the end of its part (the flag store or fold)
  bool worked;              // some kernel or qsort call of its part had elements to work on
};

// What one member left in one region: its stamp and sched_getcpu() at the end of its part.
struct MemberStamp {
  ThreadStamp stamp;
  std::uint16_t cpu;
};

// The stamps of the program's parallel regions: the master's fork and join stamps, and a row per
// thread in blocks of its own allocations, so that no two threads write the same cache line. The
// blocks that the work model expects are allocated and touched before programMain; the master adds
// a block to every row before a fork that needs one, while no member runs.
struct RegionLog {
  static constexpr int kBlock = 1024;  // regions per block
  int team = 0, used = 0, capacity = 0;
  std::vector<std::vector<std::unique_ptr<MemberStamp[]>>> rows;  // rows[thread][block]
  std::vector<std::int64_t> fork, join;

  MemberStamp& at(int thread, int region) { return rows[thread][region / kBlock][region % kBlock]; }
  const MemberStamp& at(int thread, int region) const { return rows[thread][region / kBlock][region % kBlock]; }
  // Makes room for `regions` regions in every row, each stamp zero (a member that was not there).
  void reserve(int regions) {
    for (; capacity < regions; capacity += kBlock)
      for (auto& row : rows) row.emplace_back(new MemberStamp[kBlock]());
    fork.resize(capacity);
    join.resize(capacity);
  }
};

// One qsort call inside a parallel region (a chunk of qs-chunked).
struct ChunkStamp {
  const void* base;  // where its run begins: the chunks in the array's order are in this order
  std::int64_t start, end;
  int thread, cpu;
};

// Everything the wraps count and stamp. Counts are atomic: the members of a region call kernels at once.
struct Record {
  bool timing = false;    // stamps wanted (time-split), beside the counts
  bool counting = false;  // qsort's comparator counted (work-count)
  int fillLength = 0;     // the program's length: its fill is that many rand() calls
  std::vector<Element> input;  // what rand() returns in the fill instead, when not empty
  long level1 = 0;             // the level-1 cache size sysconf reports instead, when positive

  std::atomic<long long> passes{0};         // bubble passes
  std::atomic<long long> sweeps{0};         // pair sweeps: batch sweeps, and even phases begun at A
  std::atomic<long long> passesRun{0};      // bubble passes the kernels ran, a batch's past the stop included
  std::atomic<long long> sweepsRun{0};      // the same for the pair sweeps
  std::atomic<long long> orderChecks{0};    // order tests (firstDisorder calls, scan-batch tests)
  std::atomic<long long> checkReads{0};     // adjacent pairs those tests read
  std::atomic<long long> regions{0};        // GOMP_parallel calls
  std::atomic<long long> launches{0};       // GOACC_parallel_keyed calls
  std::atomic<long long> checkLaunches{0};  // of them, those whose body ran an order test
  std::atomic<long long> comparatorCalls{0};
  std::atomic<long long> chunkComparatorCalls{0};  // of them, those from qsorts inside a region
  long long rands = 0;                      // rand() calls so far

  std::int64_t begin = 0, filled = 0, lineStart = 0, end = 0;  // programMain's start, fill, line, end
  std::int64_t deviceFrom = 0, deviceTo = 0;                   // the host device chosen
  std::int64_t dataEntered = 0, dataLeaving = 0, dataLeft = 0; // the data region's entry and exit
  std::int64_t launchNs = 0, kernelNs = 0, checkTripNs = 0, checkNs = 0, constructNs = 0;
  RegionLog regionLog;
  std::vector<ChunkStamp> chunks;
  std::atomic<int> chunkCount{0};
};

extern Record record;

// Called by the kernel table's wraps around each kernel call: the end of the calling
// member's work in its region, or the body of the offloaded construct that runs it (`check`: an
// order test, not a phase kernel); `work`: the call had elements to work on.
void kernelCall(std::int64_t from, std::int64_t to, bool check, bool work);
