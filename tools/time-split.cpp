// time-split: where a program's time goes. It runs one program's main (fill, sort, sample line) on the
// program's data with the program's kernels and regions, timestamped, prints the program's line on
// standard output and writes the split of main's time into parts as one JSON object to FILE.
// Usage: time-split PROGRAM --json FILE [--per-region]
//   --per-region adds each parallel region's split to the JSON (one row per region).
#include <omp.h>
#include <openacc.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "block-split.hpp"
#include "bubble-kernels.hpp"
#include "compar.hpp"
#include "fill.hpp"
#include "kernel-targets.hpp"
#include "order.hpp"
#include "pair-kernels.hpp"
#include "pair-sort-offload.hpp"
#include "program-table.hpp"
#include "region-split.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

namespace {

// Nanoseconds on CLOCK_MONOTONIC, the clock of std::chrono::steady_clock and of Python's
// time.monotonic_ns(), so that a launcher can place main's stamps on its own timeline.
std::int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What one thread took in one region; entry 0 marks a thread that was not in the team.
struct ThreadStamp {
  std::int64_t entry;       // the thread's first statement in the region, before its block
  std::uint32_t computeNs;  // its block of compare-exchanges
  std::uint32_t flagNs;     // its flag store (or none) or its fold, after the block
};

// Where the threads of region `region` write: row t of `stamps` and `cpus` is thread t's, each row
// its own allocation, so no two threads ever write the same cache line.
struct RegionStamps {
  ThreadStamp* const* stamps;
  std::uint16_t* const* cpus;  // sched_getcpu() at the end of the thread's part
  int region;
};

// Writes the calling thread's stamps of the region.
void record(RegionStamps at, std::int64_t entry, std::int64_t computed, std::int64_t end) {
  const int t = omp_get_thread_num();
  at.stamps[t][at.region] = {entry, static_cast<std::uint32_t>(computed - entry),
                             static_cast<std::uint32_t>(end - computed)};
  at.cpus[t][at.region] = static_cast<std::uint16_t>(sched_getcpu());
}

// One phase region of pairs-shared's PairSort, each thread stamped at entry, after its block, after its flag store.
void timedSharedFlagPhase(const KernelTable& k, Element* p, int pairs, std::int8_t& swapped, RegionStamps at) {
#pragma omp parallel default(none) shared(k, p, pairs, swapped, at)
  {
    const std::int64_t entry = monotonicNs();
    const Block b = staticBlock(pairs, omp_get_num_threads(), omp_get_thread_num());
    const bool changed = k.exchangePairs(p + 2 * b.first, b.count);
    const std::int64_t computed = monotonicNs();
    if (changed) {
#pragma omp atomic write relaxed
      swapped = 1;
    }
    record(at, entry, computed, monotonicNs());
  }
}

// The same for pairs-reduction, its reduction(max : swapped) written out as GCC's fold (one CAS per thread) to time it.
void timedReductionPhase(const KernelTable& k, Element* p, int pairs, std::int8_t& swapped, RegionStamps at) {
#pragma omp parallel default(none) shared(k, p, pairs, swapped, at)
  {
    const std::int64_t entry = monotonicNs();
    const Block b = staticBlock(pairs, omp_get_num_threads(), omp_get_thread_num());
    std::int8_t mine = -128;
    if (k.exchangePairs(p + 2 * b.first, b.count)) mine = 1;
    const std::int64_t computed = monotonicNs();
    std::int8_t seen = __atomic_load_n(&swapped, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&swapped, &seen, seen > mine ? seen : mine, false, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
    record(at, entry, computed, monotonicNs());
  }
}

// The programs' arrays, static as theirs are, so that the fill meets fresh pages as theirs does.
Element smallA[kSmallN];
Element largeA[kLargeN];

double seconds(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) * 1e-9; }

// A JSON text built member by member; `open` and `close` nest objects and arrays. `empty` holds
// whether each open level has no member yet, the outermost (the object's own braces) first.
struct Json {
  std::string text;
  std::vector<bool> empty;
};

void key(Json& j, const char* name) {
  if (!j.empty.back()) j.text += ',';
  j.empty.back() = false;
  j.text += '\n';
  j.text.append(2 * (j.empty.size() - 1), ' ');
  if (name != nullptr) (j.text += '"').append(name) += "\": ";
}

void open(Json& j, const char* name, char bracket) {
  key(j, name);
  j.text += bracket;
  j.empty.push_back(true);
}

void close(Json& j, char bracket) {
  const bool wasEmpty = j.empty.back();
  j.empty.pop_back();
  if (!wasEmpty) {
    j.text += '\n';
    j.text.append(2 * (j.empty.size() - 1), ' ');
  }
  j.text += bracket;
}

void number(Json& j, const char* name, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  key(j, name);
  j.text += buffer;
}

void integer(Json& j, const char* name, long long value) {
  key(j, name);
  j.text += std::to_string(value);
}

void text(Json& j, const char* name, const char* value) {
  key(j, name);
  (j.text += '"').append(value) += '"';
}

// An array of numbers on one line.
void row(Json& j, const std::vector<double>& values) {
  key(j, nullptr);
  j.text += '[';
  for (std::size_t k = 0; k < values.size(); ++k) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, k == 0 ? "%.6g" : ", %.6g", values[k]);
    j.text += buffer;
  }
  j.text += ']';
}

// A count per CPU (or per thread) as an object keyed by the number.
void histogram(Json& j, const char* name, const std::map<int, long long>& counts) {
  open(j, name, '{');
  for (const auto& [where, count] : counts) integer(j, std::to_string(where).c_str(), count);
  close(j, '}');
}

// What a program's instrumented main found: its parts in the order of its timeline, in seconds,
// the work counts (named as work-count names them), rates, and the JSON members of its details.
struct Split {
  std::int64_t begin = 0, end = 0;  // main's first and last stamp
  int status = 0;                   // main's exit status
  std::vector<std::pair<const char*, double>> parts;
  std::vector<std::pair<const char*, long long>> counts;
  std::vector<std::pair<const char*, double>> rates;
  Json details{std::string(), {true, true}};  // members of the top-level object, indented as such
};

// The stamps of a sort's parallel regions, allocated and touched before the sort: the master's
// fork and join stamps, and a row per thread (see RegionStamps).
struct RegionLog {
  int team, capacity, used = 0;
  std::vector<std::vector<ThreadStamp>> stamps;
  std::vector<std::vector<std::uint16_t>> cpus;
  std::vector<ThreadStamp*> stampRows;
  std::vector<std::uint16_t*> cpuRows;
  std::vector<std::int64_t> fork, join;
};

RegionLog regionLog(int team, int capacity) {
  RegionLog log{team, capacity, 0, {}, {}, {}, {}, std::vector<std::int64_t>(capacity), std::vector<std::int64_t>(capacity)};
  for (int t = 0; t < team; ++t) {
    log.stamps.emplace_back(capacity, ThreadStamp{0, 0, 0});
    log.cpus.emplace_back(capacity, 0);
  }
  for (int t = 0; t < team; ++t) {
    log.stampRows.push_back(log.stamps[t].data());
    log.cpuRows.push_back(log.cpus[t].data());
  }
  return log;
}

RegionStamps at(RegionLog& log, int region) { return {log.stampRows.data(), log.cpuRows.data(), region}; }

// The sum of the regions' splits, with what the members did in thread-seconds and where the
// slowest member ran; hasWork(region, member, members) says whether the member's block was non-empty.
template <class HasWork>
RegionParts addRegions(const RegionLog& log, HasWork hasWork, bool perRegion, Json& j) {
  RegionParts sum{0, 0, 0, 0, 0, 0, 0, 0};
  struct Member {
    double fork = 0, compute = 0, flag = 0, wait = 0;
    long long slowest = 0, last = 0;
    std::map<int, long long> cpus;
  };
  std::vector<Member> members(log.team);
  std::vector<double> slowestCompute;
  std::map<int, long long> slowestCpu;
  double waitOthers = 0, wall = 0;
  std::vector<MemberTimes> times(log.team);
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < log.used; ++r) {
    int team = 0;
    while (team < log.team && log.stamps[team][r].entry != 0) ++team;
    for (int t = 0; t < team; ++t) {
      const ThreadStamp& s = log.stamps[t][r];
      times[t] = {s.entry - log.fork[r], s.computeNs, s.flagNs, hasWork(r, t, team)};
    }
    const std::int64_t joined = log.join[r] - log.fork[r];
    const RegionParts p = splitRegion(times.data(), team, joined);
    const std::int64_t lastEnd = memberEnd(times[p.last]);
    for (int t = 0; t < team; ++t) {
      Member& m = members[t];
      m.fork += times[t].entry * 1e-9;
      m.compute += times[t].compute * 1e-9;
      m.flag += times[t].flag * 1e-9;
      m.wait += (lastEnd - memberEnd(times[t])) * 1e-9;
      waitOthers += (lastEnd - memberEnd(times[t])) * 1e-9;
      ++m.cpus[log.cpus[t][r]];
    }
    ++members[p.slowest].slowest;
    ++members[p.last].last;
    ++slowestCpu[log.cpus[p.slowest][r]];
    slowestCompute.push_back(times[p.slowest].compute * 1e-9);
    wall += joined * 1e-9;
    sum.fork += p.fork * 1e-9;
    sum.computeEqual += p.computeEqual * 1e-9;
    sum.imbalance += p.imbalance * 1e-9;
    sum.flag += p.flag * 1e-9;
    sum.lateMember += p.lateMember * 1e-9;
    sum.join += p.join * 1e-9;
    if (perRegion)
      rows.push_back({p.fork * 1e-3, p.computeEqual * 1e-3, p.imbalance * 1e-3, p.flag * 1e-3, p.lateMember * 1e-3,
                      p.join * 1e-3, static_cast<double>(p.slowest), static_cast<double>(log.cpus[p.slowest][r])});
  }
  open(j, "regions", '{');
  integer(j, "count", log.used);
  integer(j, "team", log.team);
  number(j, "wall_s", wall);
  number(j, "fork_join_s", sum.fork + sum.lateMember + sum.join);
  number(j, "compute_slowest_s", sum.computeEqual + sum.imbalance);
  number(j, "compute_equal_s", sum.computeEqual);
  number(j, "imbalance_s", sum.imbalance);
  number(j, "flag_s", sum.flag);
  number(j, "waiting_of_others_thread_s", waitOthers);
  std::vector<double> sorted = slowestCompute;
  std::sort(sorted.begin(), sorted.end());
  open(j, "slowest_compute_us", '{');
  if (!sorted.empty()) {
    number(j, "median", sorted[sorted.size() / 2] * 1e6);
    number(j, "p90", sorted[sorted.size() * 9 / 10] * 1e6);
    number(j, "max", sorted.back() * 1e6);
  }
  close(j, '}');
  histogram(j, "slowest_cpu", slowestCpu);
  open(j, "threads", '[');
  for (int t = 0; t < log.team; ++t) {
    const Member& m = members[t];
    open(j, nullptr, '{');
    integer(j, "thread", t);
    number(j, "fork_s", m.fork);
    number(j, "compute_s", m.compute);
    number(j, "flag_s", m.flag);
    number(j, "join_wait_s", m.wait);
    integer(j, "slowest", m.slowest);
    integer(j, "last", m.last);
    histogram(j, "cpus", m.cpus);
    close(j, '}');
  }
  close(j, ']');
  if (perRegion) {
    open(j, "per_region_us", '[');
    for (const auto& values : rows) row(j, values);
    close(j, ']');
  }
  close(j, '}');
  return sum;
}

// The parts of the regions' time, as addRegions summed them; `flag` is left out where the regions
// have no flag.
void regionParts(Split& s, const RegionParts& sum, bool flag) {
  s.parts.insert(s.parts.end(), {{"fork", sum.fork}, {"compute_equal", sum.computeEqual}, {"imbalance", sum.imbalance}});
  if (flag) s.parts.emplace_back("flag", sum.flag);
  s.parts.insert(s.parts.end(), {{"late_member", sum.lateMember}, {"join", sum.join}});
}

// fill-only: the fill and the line.
Split fillOnly() {
  Split s;
  s.begin = monotonicNs();
  fillArray(smallA, kSmallN);
  const std::int64_t filled = monotonicNs();
  s.status = printSampleLine(smallA, kSmallN);
  s.end = monotonicNs();
  s.parts = {{"fill", seconds(s.begin, filled)}, {"line", seconds(filled, s.end)}};
  return s;
}

// A serial program: fill, `sort` (the part `name`), line.
template <class Sort>
Split serialSplit(Element* a, int n, const char* name, Sort sort) {
  Split s;
  s.begin = monotonicNs();
  fillArray(a, n);
  const std::int64_t filled = monotonicNs();
  sort(a);
  const std::int64_t sorted = monotonicNs();
  s.status = printSampleLine(a, n);
  s.end = monotonicNs();
  s.parts = {{"fill", seconds(s.begin, filled)}, {name, seconds(filled, sorted)}, {"line", seconds(sorted, s.end)}};
  return s;
}

// How a bubble program decides that it is done.
enum class BubbleStop { never, cleanPass, scan };

// The bubble programs: the pass kernels (and bubble-scan's scans), passes per second.
Split bubble(BubbleStop stop) {
  long long passes = 0, scans = -1, read = 0;
  Split s = serialSplit(smallA, kSmallN, "kernels", [&](Element* a) {
    if (stop == BubbleStop::never) {
      passes = bubbleSortFixed(a, kSmallN);
    } else if (stop == BubbleStop::cleanPass) {
      passes = bubbleSortFlagged(a, kSmallN);
    } else {
      const ScanCounts made = bubbleSortScan(a, kSmallN);
      passes = scans = made.passes;
      read = made.comparisons;
    }
  });
  s.counts = {{"passes", passes}, {"compare_exchanges", passes * (kSmallN - 1)}};
  if (scans >= 0) s.counts.insert(s.counts.end(), {{"order_checks", scans}, {"check_comparisons", read}});
  s.rates = {{"passes_per_s", static_cast<double>(passes) / s.parts[1].second}};
  return s;
}

// pairs-serial: the lane or tile kernels, sweeps per second.
Split pairsSerial() {
  long long sweeps = 0;
  Split s = serialSplit(smallA, kSmallN, "kernels", [&sweeps](Element* a) { sweeps = pairSortSerial(a, kSmallN); });
  s.counts = {{"sweeps", sweeps}, {"compare_exchanges", sweeps * (evenPairs(kSmallN) + oddPairs(kSmallN))}};
  s.rates = {{"sweeps_per_s", static_cast<double>(sweeps) / s.parts[1].second}};
  return s;
}

// qs-serial: one qsort of the whole array.
Split qsSerial() {
  return serialSplit(largeA, kLargeN, "qsort", [](Element* a) { std::qsort(a, kLargeN, sizeof(Element), compar); });
}

// Fails the run: the kernels went on past what an odd-even transposition sort can need.
[[noreturn]] void tooManySweeps() {
  std::fprintf(stderr, "time-split: the sort went on past %d sweeps, more than %d elements need\n", kSmallN / 2 + 2,
               kSmallN);
  std::exit(1);
}

// pairs-shared and pairs-reduction: their PairSort with the timed phase regions and a stamp before
// each fork and after each join.
Split pairsThreads(bool reduction, bool perRegion) {
  // n elements are in order after ceil(n/2) sweeps, and the sweep after that exchanges nothing.
  const int capacity = 2 * (kSmallN / 2 + 2);
  RegionLog log = regionLog(omp_get_max_threads(), capacity);
  const KernelTable& k = activeKernels();
  long long sweeps = 0;
  Split s;
  s.begin = monotonicNs();
  fillArray(smallA, kSmallN);
  const std::int64_t filled = monotonicNs();
  FlagLine line;
  std::int8_t& swapped = line.flag;
  auto phase = [&](Element* p, int pairs) {
    if (log.used == log.capacity) tooManySweeps();
    const int r = log.used++;
    log.fork[r] = monotonicNs();
    if (reduction)
      timedReductionPhase(k, p, pairs, swapped, at(log, r));
    else
      timedSharedFlagPhase(k, p, pairs, swapped, at(log, r));
    log.join[r] = monotonicNs();
  };
  do {
    swapped = 0;
    phase(smallA, evenPairs(kSmallN));
    phase(smallA + 1, oddPairs(kSmallN));
    ++sweeps;
  } while (swapped != 0);
  const std::int64_t sorted = monotonicNs();
  s.status = printSampleLine(smallA, kSmallN);
  s.end = monotonicNs();

  const RegionParts sum = addRegions(
      log,
      [](int r, int t, int team) {
        return staticBlock(r % 2 == 0 ? evenPairs(kSmallN) : oddPairs(kSmallN), team, t).count > 0;
      },
      perRegion, s.details);
  double wall = 0;
  for (int r = 0; r < log.used; ++r) wall += seconds(log.fork[r], log.join[r]);
  s.parts = {{"fill", seconds(s.begin, filled)}};
  regionParts(s, sum, true);
  s.parts.insert(s.parts.end(), {{"sweep_loop", seconds(filled, sorted) - wall}, {"line", seconds(sorted, s.end)}});
  s.counts = {{"sweeps", sweeps},
              {"parallel_regions", log.used},
              {"compare_exchanges", sweeps * (evenPairs(kSmallN) + oddPairs(kSmallN))}};
  s.rates = {{"sweeps_per_s", static_cast<double>(sweeps) / seconds(filled, sorted)},
             {"regions_per_s", static_cast<double>(log.used) / seconds(filled, sorted)}};
  return s;
}

// pairs-offload's pairSortOffload (pair-sort-offload.hpp) on the host device, timed: the data
// region's entry and exit, each launch around its kernel's host body, and the host loop between.
// The host bodies stamp through `stamp`, a host address that the host device takes as its own.
Split pairsOffload() {
  const int n = kSmallN, even = evenPairs(n), odd = oddPairs(n);
  std::int64_t inside[2] = {0, 0};
  std::int64_t* stamp = inside;
  std::int64_t launchNs = 0, kernelNs = 0, checkTripNs = 0, checkNs = 0, constructNs = 0;
  OffloadCounts made{0, 0};
  Split s;
  s.begin = monotonicNs();
  fillArray(smallA, n);
  const std::int64_t filled = monotonicNs();
  // This tool's kernels carry no device image: the host device, chosen where the program's runtime
  // would choose its device, at the first construct.
  acc_set_device_type(acc_device_host);
  const std::int64_t chosen = monotonicNs();
  Element* a = smallA;
  std::int64_t entered = 0, leaving = 0;
  // Adds a construct's time around its body to `around` (less the body) and to `body`.
  auto account = [&](std::int64_t from, std::int64_t& around, std::int64_t& body) {
    const std::int64_t to = monotonicNs();
    around += (to - from) - (inside[1] - inside[0]);
    body += inside[1] - inside[0];
    constructNs += to - from;
  };
#pragma acc data copy(a[0 : n])
  {
    entered = monotonicNs();
    for (std::int32_t sweep = 0;; ++sweep) {
      std::int64_t from = monotonicNs();
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n]) deviceptr(stamp)
      {
        stamp[0] = monotonicNs();
        activeKernels().exchangePairsUncounted(a, even);
        stamp[1] = monotonicNs();
      }
      account(from, launchNs, kernelNs);
      from = monotonicNs();
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n]) deviceptr(stamp)
      {
        stamp[0] = monotonicNs();
        activeKernels().exchangePairsUncounted(a + 1, odd);
        stamp[1] = monotonicNs();
      }
      account(from, launchNs, kernelNs);
      ++made.sweeps;
      if (sweep % kCheckPeriod == 0) {
        std::int32_t disorder = 0;
        from = monotonicNs();
#pragma acc parallel num_workers(1) vector_length(32) present(a[0 : n]) copy(disorder) reduction(max : disorder) deviceptr(stamp)
        {
          stamp[0] = monotonicNs();
          disorder = firstDisorder(a, n) < n;
          stamp[1] = monotonicNs();
        }
        account(from, checkTripNs, checkNs);
        ++made.checks;
        if (disorder == 0) break;
      }
    }
    leaving = monotonicNs();
  }
  const std::int64_t sorted = monotonicNs();
  s.status = printSampleLine(smallA, n);
  s.end = monotonicNs();

  const long long launches = 2LL * made.sweeps + made.checks;
  s.parts = {{"fill", seconds(s.begin, filled)},
             {"device_init", seconds(filled, chosen)},
             {"data_enter", seconds(chosen, entered)},
             {"launches", launchNs * 1e-9},
             {"kernels", kernelNs * 1e-9},
             {"check_round_trips", checkTripNs * 1e-9},
             {"checks", checkNs * 1e-9},
             {"sweep_loop", seconds(entered, leaving) - constructNs * 1e-9},
             {"data_exit", seconds(leaving, sorted)},
             {"line", seconds(sorted, s.end)}};
  s.counts = {{"sweeps", made.sweeps},
              {"order_checks", made.checks},
              {"check_comparisons", static_cast<long long>(made.checks) * (n - 1)},
              {"kernel_launches", launches},
              {"compare_exchanges", static_cast<long long>(made.sweeps) * (even + odd)}};
  s.rates = {{"sweeps_per_s", made.sweeps / seconds(filled, sorted)}};
  open(s.details, "offload", '{');
  text(s.details, "device", "host");
  number(s.details, "launch_us", launchNs * 1e-3 / (2.0 * made.sweeps));
  number(s.details, "check_round_trip_us", checkTripNs * 1e-3 / made.checks);
  close(s.details, '}');
  return s;
}

// One chunk's qsort call in qs-chunked's region.
struct alignas(64) ChunkStamp {
  std::int64_t start, end;
  int thread, cpu;
};

// qs-chunked's main with its region written as a parallel region around the same static loop
// (the program's combined `parallel for`), each thread stamped as in the pair sorts, each chunk too.
Split qsChunked(bool perRegion) {
  RegionLog log = regionLog(omp_get_max_threads(), 1);
  std::vector<ChunkStamp> chunks(kChunks);
  ChunkStamp* chunk = chunks.data();
  RegionStamps stamps = at(log, 0);
  Split s;
  s.begin = monotonicNs();
  fillArray(largeA, kLargeN);
  const std::int64_t filled = monotonicNs();
  std::int32_t chunkLength = kLargeN / kChunks;
  log.fork[0] = monotonicNs();
#pragma omp parallel default(none) shared(largeA, chunkLength, chunk, stamps)
  {
    const std::int64_t entry = monotonicNs();
#pragma omp for schedule(static) nowait
    for (int c = 0; c < kChunks; ++c) {
      const std::int64_t start = monotonicNs();
      std::qsort(largeA + c * chunkLength, chunkLength, sizeof(Element), compar);
      chunk[c] = {start, monotonicNs(), omp_get_thread_num(), sched_getcpu()};
    }
    const std::int64_t computed = monotonicNs();
    const int t = omp_get_thread_num();
    stamps.stamps[t][0] = {entry, static_cast<std::uint32_t>(computed - entry), 0};
    stamps.cpus[t][0] = static_cast<std::uint16_t>(sched_getcpu());
  }
  log.join[0] = monotonicNs();
  log.used = 1;
  std::qsort(largeA, kLargeN, sizeof(Element), compar);
  const std::int64_t sorted = monotonicNs();
  s.status = printSampleLine(largeA, kLargeN);
  s.end = monotonicNs();

  const RegionParts sum = addRegions(
      log, [](int, int t, int team) { return staticBlock(kChunks, team, t).count > 0; }, perRegion, s.details);
  s.parts = {{"fill", seconds(s.begin, filled)}, {"chunk_setup", seconds(filled, log.fork[0])}};
  regionParts(s, sum, false);
  s.parts.insert(s.parts.end(), {{"whole_qsort", seconds(log.join[0], sorted)}, {"line", seconds(sorted, s.end)}});
  s.counts = {{"parallel_regions", 1}};
  open(s.details, "chunks", '[');
  double slowest = 0;
  for (const ChunkStamp& c : chunks) {
    open(s.details, nullptr, '{');
    integer(s.details, "thread", c.thread);
    integer(s.details, "cpu", c.cpu);
    number(s.details, "start_s", seconds(log.fork[0], c.start));
    number(s.details, "qsort_s", seconds(c.start, c.end));
    close(s.details, '}');
    slowest = std::max(slowest, seconds(c.start, c.end));
  }
  close(s.details, ']');
  number(s.details, "slowest_chunk_s", slowest);
  return s;
}

// Each program's timed main, by program; every program of programs/programs.json needs one.
constexpr struct {
  std::string_view program;
  Split (*split)(bool perRegion);
} kSplits[] = {
    {"fill-only", [](bool) { return fillOnly(); }},
    {"bubble-fixed", [](bool) { return bubble(BubbleStop::never); }},
    {"bubble-flagged", [](bool) { return bubble(BubbleStop::cleanPass); }},
    {"bubble-scan", [](bool) { return bubble(BubbleStop::scan); }},
    {"pairs-serial", [](bool) { return pairsSerial(); }},
    {"pairs-shared", [](bool perRegion) { return pairsThreads(false, perRegion); }},
    {"pairs-reduction", [](bool perRegion) { return pairsThreads(true, perRegion); }},
    {"pairs-offload", [](bool) { return pairsOffload(); }},
    {"qs-serial", [](bool) { return qsSerial(); }},
    {"qs-chunked", qsChunked},
};

constexpr bool everyProgramHasASplit() {
  for (const ProgramRow& row : kProgramTable)
    if (std::none_of(std::begin(kSplits), std::end(kSplits), [&row](const auto& s) { return s.program == row.name; }))
      return false;
  return true;
}
static_assert(everyProgramHasASplit(), "a program of programs/programs.json has no split here");

// Writes the split of `program` as one JSON object to `out`.
void writeSplit(std::FILE* out, const char* program, int n, const Split& s, double setup) {
  Json j{"{", {true, true}};
  text(j, "program", program);
  integer(j, "n", n);
  text(j, "kernel_target", kernelTargetName(activeKernelTarget()));
  text(j, "clock", "CLOCK_MONOTONIC");
  number(j, "setup_s", setup);
  integer(j, "main_begin_ns", s.begin);
  integer(j, "main_end_ns", s.end);
  const double inMain = seconds(s.begin, s.end);
  number(j, "main_s", inMain);
  open(j, "parts", '{');
  double explained = 0;
  for (const auto& [name, value] : s.parts) {
    number(j, name, value);
    explained += value;
  }
  number(j, "unexplained", inMain - explained);
  close(j, '}');
  open(j, "counts", '{');
  for (const auto& [name, value] : s.counts) integer(j, name, value);
  close(j, '}');
  open(j, "rates", '{');
  for (const auto& [name, value] : s.rates) number(j, name, value);
  close(j, '}');
  j.text += s.details.text.empty() ? "" : "," + s.details.text;
  j.text += "\n}\n";
  std::fputs(j.text.c_str(), out);
}

int usage() {
  std::fprintf(stderr, "usage: time-split PROGRAM --json FILE [--per-region]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t started = monotonicNs();
  const char* program = nullptr;
  const char* jsonPath = nullptr;
  bool perRegion = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--json") == 0 && k + 1 < argc) {
      jsonPath = argv[++k];
    } else if (std::strcmp(argv[k], "--per-region") == 0) {
      perRegion = true;
    } else if (argv[k][0] != '-' && program == nullptr) {
      program = argv[k];
    } else {
      return usage();
    }
  }
  if (program == nullptr || jsonPath == nullptr || jsonPath[0] == '\0') return usage();
  const ProgramRow* row = findProgram(program);
  if (row == nullptr) {
    std::fprintf(stderr, "time-split: unknown program '%s'\n", program);
    return 2;
  }
  std::FILE* out = std::fopen(jsonPath, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "time-split: cannot write %s: %s\n", jsonPath, std::strerror(errno));
    return 2;
  }
  const auto timed = std::find_if(std::begin(kSplits), std::end(kSplits),
                                  [row](const auto& split) { return split.program == row->name; });
  const Split s = timed->split(perRegion);
  writeSplit(out, program, row->large ? kLargeN : kSmallN, s, seconds(started, s.begin));
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "time-split: cannot write %s: %s\n", jsonPath, std::strerror(errno));
    return 2;
  }
  return s.status;
}
