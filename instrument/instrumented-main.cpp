// The main of an instrumented build: runs the program's own main (programMain) once and reports
// what the wraps saw, for the tools that start it (tools/time-split.cpp, tools/work-count.cpp).
// Usage: PROGRAM --json FILE [--per-region]    the split of main's time into parts (time-split)
//        PROGRAM --counts FILE [--input FILE] [--output FILE] [--team T] [--kernel-target NAME]
//            [--level1 BYTES]
//            the work counts, one "name value" line each (work-count); --input gives the values
//            the fill takes instead of rand()'s (the program's length of raw 16-bit elements),
//            --data random|sorted|reversed|nearly-sorted rand()'s values rearranged so (either form),
//            --output writes the sorted array there for the caller to check instead of checking it
//            here, --team the team size (1 unless given), --kernel-target the kernels to run,
//            --level1 the level-1 cache size that the program's query of it is told.
//        PROGRAM --prepare FILE --data SHAPE
//            writes the values of SHAPE, as --input reads them, and runs no program: a counter of
//            the program's own work prepares its data in a process of its own (suite count --data).
// Which parts and counts a program has follows from its work model in the table and from what it
// called: parallel regions, offloaded constructs, or neither.
#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data-shapes.hpp"
#include "instrumented.hpp"
#include "json.hpp"
#include "kernel-targets.hpp"
#include "pair-kernels.hpp"
#include "program-table.hpp"
#include "region-split.hpp"

extern "C" int __real_rand();

namespace {

double seconds(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) * 1e-9; }

// What the report says: main's parts in the order of its timeline, in seconds, the work counts
// (named as work-count names them), rates, and the JSON members of its details.
struct Split {
  std::vector<std::pair<const char*, double>> parts;
  std::vector<std::pair<const char*, long long>> counts;
  // The passes or sweeps the kernels ran: the counts' own, and those a batch ran past the stop.
  std::vector<std::pair<const char*, long long>> run;
  std::vector<std::pair<const char*, double>> rates;
  Json details{std::string(), {true, true}};  // members of the top-level object, indented as such
};

// The sum of the regions' splits, with what the members did in thread-seconds and where the
// slowest member ran; with `flag` false a member's time after its work counts as its compute.
RegionParts addRegions(const RegionLog& log, bool flag, bool perRegion, Json& j) {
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
  const int used = log.used;
  for (int r = 0; r < used; ++r) {
    int team = 0;
    while (team < log.team && log.at(team, r).stamp.entry != 0) ++team;
    for (int t = 0; t < team; ++t) {
      const ThreadStamp& s = log.at(t, r).stamp;
      times[t] = {s.entry - log.fork[r], flag ? s.computeNs : s.computeNs + s.flagNs, flag ? s.flagNs : 0, s.worked};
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
      ++m.cpus[log.at(t, r).cpu];
    }
    ++members[p.slowest].slowest;
    ++members[p.last].last;
    ++slowestCpu[log.at(p.slowest, r).cpu];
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
                      p.join * 1e-3, static_cast<double>(p.slowest), static_cast<double>(log.at(p.slowest, r).cpu)});
  }
  open(j, "regions", '{');
  integer(j, "count", used);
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

// The work counts of `row` on n elements from what the wraps counted, as work-count names them;
// the comparator's only where they were counted.
std::vector<std::pair<const char*, long long>> workCounts(const ProgramRow& row, int n) {
  const Record& r = record;
  std::vector<std::pair<const char*, long long>> counts;
  switch (row.work) {
    case WorkKind::passes:
      counts.emplace_back("passes", r.passes);
      if (r.orderChecks > 0)
        counts.insert(counts.end(), {{"order_checks", r.orderChecks}, {"check_comparisons", r.checkReads}});
      counts.emplace_back("compare_exchanges", r.passes * (n - 1LL));
      break;
    case WorkKind::sweeps:
      counts.emplace_back("sweeps", r.sweeps);
      // An offloaded order check reads every adjacent pair on a device; its host body stops early.
      if (r.launches > 0)
        counts.insert(counts.end(), {{"order_checks", r.checkLaunches},
                                     {"check_comparisons", r.checkLaunches * (n - 1LL)},
                                     {"kernel_launches", r.launches}});
      if (r.regions > 0) counts.emplace_back("parallel_regions", r.regions);
      counts.emplace_back("compare_exchanges", r.sweeps * static_cast<long long>(evenPairs(n) + oddPairs(n)));
      break;
    case WorkKind::comparator_calls:
      if (r.regions > 0) counts.emplace_back("parallel_regions", r.regions);
      if (r.counting) {
        counts.emplace_back("comparator_calls", r.comparatorCalls);
        if (r.regions > 0) counts.emplace_back("chunk_comparator_calls", r.chunkComparatorCalls);
      }
      break;
    case WorkKind::none:
      break;
  }
  return counts;
}

// The name of the part that is the sort's own work in a serial program.
const char* sortPart(const ProgramRow& row) { return row.work == WorkKind::comparator_calls ? "qsort" : "kernels"; }

// The split of a program with parallel regions: the pair sorts' phases, or qs-chunked's chunks.
void regionSplit(Split& s, const ProgramRow& row, bool perRegion) {
  const Record& r = record;
  const RegionLog& log = r.regionLog;
  const bool qsorts = row.work == WorkKind::comparator_calls;
  const RegionParts sum = addRegions(log, !qsorts, perRegion, s.details);
  double wall = 0;
  for (int k = 0; k < log.used; ++k) wall += seconds(log.fork[k], log.join[k]);
  s.parts = {{"fill", seconds(r.begin, r.filled)}};
  if (qsorts) {
    s.parts.emplace_back("chunk_setup", seconds(r.filled, log.fork[0]));
    regionParts(s, sum, false);
    s.parts.insert(s.parts.end(), {{"whole_qsort", seconds(log.join[log.used - 1], r.lineStart)},
                                   {"line", seconds(r.lineStart, r.end)}});
    // The chunks in the order of the array, as the loop numbers them, not as they ended.
    std::vector<ChunkStamp> chunks(r.chunks.begin(), r.chunks.begin() + r.chunkCount);
    std::sort(chunks.begin(), chunks.end(), [](const ChunkStamp& x, const ChunkStamp& y) {
      return std::less<const void*>()(x.base, y.base);
    });
    open(s.details, "chunks", '[');
    double slowest = 0;
    for (const ChunkStamp& chunk : chunks) {
      open(s.details, nullptr, '{');
      integer(s.details, "thread", chunk.thread);
      integer(s.details, "cpu", chunk.cpu);
      number(s.details, "start_s", seconds(log.fork[0], chunk.start));
      number(s.details, "qsort_s", seconds(chunk.start, chunk.end));
      close(s.details, '}');
      slowest = std::max(slowest, seconds(chunk.start, chunk.end));
    }
    close(s.details, ']');
    number(s.details, "slowest_chunk_s", slowest);
    return;
  }
  regionParts(s, sum, true);
  s.parts.insert(s.parts.end(), {{"sweep_loop", seconds(r.filled, r.lineStart) - wall},
                                 {"line", seconds(r.lineStart, r.end)}});
  s.rates = {{"sweeps_per_s", static_cast<double>(r.sweeps) / seconds(r.filled, r.lineStart)},
             {"regions_per_s", static_cast<double>(log.used) / seconds(r.filled, r.lineStart)}};
}

// The split of a program with offloaded constructs, run on the host device.
void offloadSplit(Split& s) {
  const Record& r = record;
  const long long sweeps = r.sweeps, checks = r.checkLaunches;
  s.parts = {{"fill", seconds(r.begin, r.filled)},
             {"device_init", seconds(r.filled, r.deviceTo)},
             {"data_enter", seconds(r.deviceTo, r.dataEntered)},
             {"launches", r.launchNs * 1e-9},
             {"kernels", r.kernelNs * 1e-9},
             {"check_round_trips", r.checkTripNs * 1e-9},
             {"checks", r.checkNs * 1e-9},
             {"sweep_loop", seconds(r.dataEntered, r.dataLeaving) - r.constructNs * 1e-9},
             {"data_exit", seconds(r.dataLeaving, r.dataLeft)},
             {"line", seconds(r.dataLeft, r.end)}};
  s.rates = {{"sweeps_per_s", sweeps / seconds(r.filled, r.dataLeft)}};
  open(s.details, "offload", '{');
  text(s.details, "device", "host");
  // Per phase launch and per check; 0 where a program made none (JSON has no NaN).
  const long long phaseLaunches = r.launches - checks;
  number(s.details, "launch_us", phaseLaunches > 0 ? r.launchNs * 1e-3 / phaseLaunches : 0);
  number(s.details, "check_round_trip_us", checks > 0 ? r.checkTripNs * 1e-3 / checks : 0);
  close(s.details, '}');
}

// The split of main's time from what the wraps stamped.
Split split(const ProgramRow& row, int n, bool perRegion) {
  const Record& r = record;
  Split s;
  s.counts = workCounts(row, n);
  if (row.work == WorkKind::passes) s.run = {{"passes", r.passesRun}};
  if (row.work == WorkKind::sweeps) s.run = {{"sweeps", r.sweepsRun}};
  if (row.work == WorkKind::none) {
    s.parts = {{"fill", seconds(r.begin, r.filled)}, {"line", seconds(r.filled, r.end)}};
  } else if (r.regions > 0) {
    regionSplit(s, row, perRegion);
  } else if (r.launches > 0) {
    offloadSplit(s);
  } else {
    const double sorting = seconds(r.filled, r.lineStart);
    s.parts = {{"fill", seconds(r.begin, r.filled)}, {sortPart(row), sorting}, {"line", seconds(r.lineStart, r.end)}};
    if (row.work == WorkKind::passes) s.rates = {{"passes_per_s", r.passes / sorting}};
    if (row.work == WorkKind::sweeps) s.rates = {{"sweeps_per_s", r.sweeps / sorting}};
  }
  return s;
}

// Writes the split of the program as one JSON object to `out`.
void writeSplit(std::FILE* out, int n, const Split& s, double setup) {
  const Record& r = record;
  Json j{"{", {true, true}};
  text(j, "program", kInstrumentedProgram);
  integer(j, "n", n);
  text(j, "kernel_target", kernelTargetName(activeKernelTarget()));
  text(j, "clock", "CLOCK_MONOTONIC");
  number(j, "setup_s", setup);
  integer(j, "main_begin_ns", r.begin);
  integer(j, "main_end_ns", r.end);
  const double inMain = seconds(r.begin, r.end);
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
  open(j, "run_counts", '{');
  for (const auto& [name, value] : s.run) integer(j, name, value);
  close(j, '}');
  open(j, "rates", '{');
  for (const auto& [name, value] : s.rates) number(j, name, value);
  close(j, '}');
  j.text += s.details.text.empty() ? "" : "," + s.details.text;
  j.text += "\n}\n";
  std::fputs(j.text.c_str(), out);
}

// The stamps' room that `row`'s work model expects on n elements: a pair sort's n elements are in
// order after ceil(n/2) sweeps of two regions, and the sweep after that exchanges nothing; other
// programs open a region or none.
void prepareRegionLog(const ProgramRow& row, int n) {
  RegionLog& log = record.regionLog;
  log.team = omp_get_max_threads();
  log.rows.resize(log.team);
  log.reserve(row.work == WorkKind::sweeps ? 2 * (n / 2 + 2) : 1);
  record.chunks.assign(4096, ChunkStamp{nullptr, 0, 0, 0, 0});
}

// Reads the fill's values from `path`; false when it cannot or they are not the program's n.
bool readInput(const char* path, int n) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  record.input.resize(n + 1);
  const std::size_t got = std::fread(record.input.data(), sizeof(Element), record.input.size(), in);
  std::fclose(in);
  record.input.resize(got);
  return got == static_cast<std::size_t>(n);
}

// Makes the fill's values rand()'s first n in `shape`, and leaves the generator at its start again.
void shapeInput(DataShape shape, int n) {
  record.input.resize(n);
  for (Element& v : record.input) v = static_cast<Element>(__real_rand());
  std::srand(1);
  shapeData(record.input, shape);
}

// True when the program left its array sorted: the input in order, or without one non-decreasing.
bool sortedAsWanted(int n) {
  if (record.input.empty()) return std::is_sorted(A, A + n);
  std::vector<Element> wanted = record.input;
  std::sort(wanted.begin(), wanted.end());
  return std::equal(wanted.begin(), wanted.end(), A);
}

// The kernel target named `name`, or -1.
int kernelTarget(const char* name) {
  for (int t = 0; t < kernelTargetCount(); ++t)
    if (std::strcmp(kernelTargetName(t), name) == 0) return t;
  return -1;
}

// Writes `values` to `path` as raw elements, which readInput reads; false when it cannot.
bool writeValues(const char* path, const Element* values, int n) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(values, sizeof(Element), n, out) == static_cast<std::size_t>(n);
  return std::fclose(out) == 0 && written;
}

int usage() {
  std::fprintf(stderr, "usage: %s --json FILE [--per-region] | --counts FILE [--output FILE] [--team T] "
               "[--kernel-target NAME] [--level1 BYTES]; either with [--input FILE | --data "
               "random|sorted|reversed|nearly-sorted] | --prepare FILE --data SHAPE\n",
               kInstrumentedProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t started = monotonicNs();
  const char* jsonPath = nullptr;
  const char* countsPath = nullptr;
  const char* inputPath = nullptr;
  const char* targetName = nullptr;
  const char* shapeName = nullptr;
  const char* outputPath = nullptr;
  const char* preparePath = nullptr;
  int team = 1;
  bool perRegion = false;
  for (int k = 1; k < argc; ++k) {
    const bool hasValue = k + 1 < argc;
    if (std::strcmp(argv[k], "--json") == 0 && hasValue) jsonPath = argv[++k];
    else if (std::strcmp(argv[k], "--counts") == 0 && hasValue) countsPath = argv[++k];
    else if (std::strcmp(argv[k], "--input") == 0 && hasValue) inputPath = argv[++k];
    else if (std::strcmp(argv[k], "--data") == 0 && hasValue) shapeName = argv[++k];
    else if (std::strcmp(argv[k], "--output") == 0 && hasValue) outputPath = argv[++k];
    else if (std::strcmp(argv[k], "--prepare") == 0 && hasValue) preparePath = argv[++k];
    else if (std::strcmp(argv[k], "--kernel-target") == 0 && hasValue) targetName = argv[++k];
    else if (std::strcmp(argv[k], "--team") == 0 && hasValue) team = std::atoi(argv[++k]);
    else if (std::strcmp(argv[k], "--level1") == 0 && hasValue) record.level1 = std::atol(argv[++k]);
    else if (std::strcmp(argv[k], "--per-region") == 0) perRegion = true;
    else return usage();
  }
  DataShape shape = DataShape::random;
  const bool shaped = shapeName != nullptr;
  if (shaped && !dataShapeNamed(shapeName, shape)) return usage();
  const ProgramRow& row = *findProgram(kInstrumentedProgram);
  const int n = kInstrumentedLength;
  if (preparePath != nullptr) {
    if (!shaped || jsonPath != nullptr || countsPath != nullptr || inputPath != nullptr || outputPath != nullptr)
      return usage();
    shapeInput(shape, n);
    if (writeValues(preparePath, record.input.data(), n)) return 0;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kInstrumentedProgram, preparePath, std::strerror(errno));
    return 2;
  }
  if ((jsonPath == nullptr) == (countsPath == nullptr) || team < 1 || (shaped && inputPath != nullptr) ||
      (outputPath != nullptr && countsPath == nullptr))
    return usage();
  const char* path = jsonPath != nullptr ? jsonPath : countsPath;
  const char* tool = jsonPath != nullptr ? "time-split" : "work-count";
  if (inputPath != nullptr && !readInput(inputPath, n)) {
    std::fprintf(stderr, "%s: cannot read %s as %d elements\n", tool, inputPath, n);
    return 2;
  }
  if (shaped) shapeInput(shape, n);
  if (targetName != nullptr) {
    const int target = kernelTarget(targetName);
    if (target < 0 || !cpuRunsKernelTarget(target)) {
      std::fprintf(stderr, "%s: this CPU runs no kernel target '%s'\n", tool, targetName);
      return 77;
    }
    useKernelTarget(target);
  }
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path, std::strerror(errno));
    return 2;
  }
  record.timing = jsonPath != nullptr;
  record.counting = countsPath != nullptr;
  record.fillLength = n;
  // The counts do not depend on the team size; one thread keeps the count cheap on a busy machine.
  if (record.counting) omp_set_num_threads(team);
  if (record.timing) prepareRegionLog(row, n);
  activeKernels();  // the wrapped table made here, before any team asks for it
  record.begin = monotonicNs();
  const int status = programMain();
  record.end = monotonicNs();
  if (record.lineStart == 0) record.lineStart = record.end;
  if (record.timing) {
    writeSplit(out, n, split(row, n, perRegion), seconds(started, record.begin));
  } else {
    // With --output the caller checks the array, so that a count of this process holds the program's work alone.
    if (outputPath != nullptr && !writeValues(outputPath, A, n)) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, outputPath, std::strerror(errno));
      return 2;
    }
    if (outputPath == nullptr && row.work != WorkKind::none && !sortedAsWanted(n)) {
      std::fprintf(stderr, "%s: %s left its array out of order\n", tool, kInstrumentedProgram);
      return 1;
    }
    for (const auto& [name, value] : workCounts(row, n)) std::fprintf(out, "%s %lld\n", name, value);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path, std::strerror(errno));
    return 2;
  }
  return status;
}
