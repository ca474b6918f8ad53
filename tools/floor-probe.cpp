// floor-probe: what the suite's methods cannot go below on this machine, for the runner's floors.
// It times, EPCC style, the parallel regions of the threaded sorts at each team size asked for,
// what a fresh process pays to start each team (team-start, beside it), each team's members' qsorts
// at once (qs-chunked's chunks), and the serial kernels' rates on cache-resident blocks of the
// suite's data, on the fastest CPU or on the one given.
// Usage: floor-probe [--quick | --round] [--cpu K] [--length N] [--rates NAME,...] [TEAM...]   (every
// team from 1 to the runtime's default when none is given, unless --rates names the rates to take,
// among them "bound" for the serial kernels' bounds from their instructions (kernel-ops.hpp);
// --quick takes a few samples only, enough to show the output's form; --round the few that one of
// the runner's rounds takes; --cpu K takes the rates on CPU K; --length N takes the rates of the
// kernels that walk the programs' array on N elements instead of the block, as a program of that
// length runs them, since their rates change with the length: the qsort rates stay the block's)
//        floor-probe --cpu-speeds TRIES   (the best time of a fixed kernel on every usable CPU)
//        floor-probe [--quick] [--cpu K] --qsort-length N   (qsort's rates on N elements of the suite's
//        data, on its first chunk and on it sorted in chunks, each over the rate on the block in the
//        same moments, for a runner that scales each round's block rates by them)
// Each prints one JSON object.
#include <omp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bubble-kernels.hpp"
#include "cache-sizes.hpp"
#include "compar.hpp"
#include "fill.hpp"
#include "order.hpp"
#include "pair-kernels.hpp"
#include "kernel-ops.hpp"
#include "kernel-targets.hpp"
#include "probe-targets.hpp"
#include "region-probes.hpp"
#include "suite-programs.hpp"

namespace {

// The rate block: the kernels that make a fixed count of passes or sweeps (the three bubble sorts'
// batches among them) run them on 128 KiB, which stays in a 512 KiB L2 as the programs' 200 KB
// array does; pairs-serial's tiles and qsort sort one of 128 KiB, qsort's with each value as often
// as in the qsort programs' array (see qsortBlock), and the lane walk the longest array it walks,
// which fits the level-1 cache.
constexpr int kBlock = 1 << 16;
constexpr int kPasses = 4 * 64;  // passes or sweeps per timed run of a fixed-count kernel, up to whole batches
constexpr long kPeakRounds = 1 << 20;  // rounds of the peak kernel per timed run, about 2 ms
// The most compare-exchanges of a whole tiled sort per timed run, some 50 ms (shorter runs read the
// tiles' rate some 5% low on a busy machine); longer arrays take it from fewer passes.
constexpr double kWholeSortWork = 4.0 * (1 << 30);
// Timed runs per rate after one warm-up (the median is taken) and rounds over all the rates (the best
// median is kept), and samples of regions per region probe after a warm-up sample: 2,100 regions per
// probe, a few ms each on a quiet machine; and pairs of fresh processes per team's start.
struct Effort {
  int rateRuns, rateRounds, probeSamples, probeRegions, startSamples;
};
constexpr Effort kFull{7, 3, 21, 100, 15};
constexpr Effort kRound{3, 1, 7, 100, 5};
constexpr Effort kQuick{1, 1, 3, 10, 2};
// How long a probe of the qsort rates alone keeps the CPU busy before it times them (see main).
constexpr std::chrono::milliseconds kBusyFirst{250};
// Seconds that one region probe's samples may take: some 15 times what they take on a quiet
// machine, so that only a busy one, whose joins wait for descheduled threads, takes fewer regions.
constexpr double kRegionProbeBudgetS = 0.1;

using Clock = std::chrono::steady_clock;

// The first n elements of the suite's data.
std::vector<Element> blockData(int n) {
  std::vector<Element> a(n);
  std::srand(1);
  fillArray(a.data(), n);
  return a;
}

// The first n elements of the suite's data scaled down to as many distinct values as the qsort
// programs' array of kLargeN elements holds per n of its elements, so that each value repeats as often
// as there: qsort's merges cost less per comparison where equal values make the comparisons
// predictable (about 9% at 10,000,000 elements against the block's own values).
std::vector<Element> qsortBlock(int n) {
  std::vector<Element> a = blockData(n);
  const long distinct = std::clamp(65536L * n / kLargeN, 1L, 65536L);
  for (Element& v : a) v = static_cast<Element>(v * distinct / 65536);
  return a;
}

// The largest array length that `kernels` sorts by the lane walk on this machine (the walk's rows
// grow with n), 0 when they never do.
int laneWalkMaxLength(const KernelTable& kernels) {
  const ProbeTable& probes = activeProbes();
  const long level1 = machineLevel1();
  if (kernels.enterLanes == nullptr || !kernels.laneWalkFits(2, level1)) return 0;
  int fits = 2, beyond = probes.laneSortMaxLength + 1;
  while (beyond - fits > 1) {
    const int middle = fits + (beyond - fits) / 2;
    (kernels.laneWalkFits(middle, level1) ? fits : beyond) = middle;
  }
  return fits;
}

// A copy of `data` that starts on a 64-byte boundary, as the programs' static arrays do: the heap
// gives a block this large a 16-byte offset, which costs the pair phases' vectors 7-10%.
class AlignedCopy {
 public:
  explicit AlignedCopy(const std::vector<Element>& data) : storage_(data.size() + kLine / sizeof(Element)) {
    const auto start = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + ((kLine - start % kLine) % kLine) / sizeof(Element);
    std::copy(data.begin(), data.end(), data_);
  }
  Element* data() const { return data_; }

 private:
  static constexpr std::uintptr_t kLine = 64;
  std::vector<Element> storage_;
  Element* data_;
};

// Work per nanosecond of `run` on a fresh copy of `data`, first readied by `prepare` outside the
// timing: `run` returns the work it did; the median of `runs` timed runs after a warm-up.
template <class Run, class Prepare>
double rate(int runs, const std::vector<Element>& data, Run run, Prepare prepare) {
  std::vector<double> rates;
  for (int k = 0; k <= runs; ++k) {
    const AlignedCopy a(data);
    prepare(a.data());
    const auto start = Clock::now();
    const double work = run(a.data());
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (k > 0) rates.push_back(work / ns);
  }
  return summarize(rates).median;
}

// The median nanoseconds of `runs` timed runs of `run` on fresh copies of `data`, after a warm-up.
template <class Run>
double medianNs(int runs, const std::vector<Element>& data, Run run) {
  std::vector<double> times;
  for (int k = 0; k <= runs; ++k) {
    const AlignedCopy a(data);
    const auto start = Clock::now();
    run(a.data());
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (k > 0) times.push_back(ns);
  }
  return summarize(times).median;
}

// The same on the first n elements of the suite's data.
template <class Run, class Prepare>
double rate(int runs, int n, Run run, Prepare prepare) {
  return rate(runs, blockData(n), run, prepare);
}

// The same on the block as it is.
template <class Run>
double rate(int runs, int n, Run run) {
  return rate(runs, n, run, [](Element*) {});
}

long long comparatorCalls = 0;

// compar with a count of its calls.
int countingCompar(const void* first, const void* second) {
  ++comparatorCalls;
  return compar(first, second);
}

// The comparator calls of one qsort of a copy of `data`.
double qsortCalls(const std::vector<Element>& data) {
  comparatorCalls = 0;
  std::vector<Element> a = data;
  std::qsort(a.data(), a.size(), sizeof(Element), countingCompar);
  return static_cast<double>(comparatorCalls);
}

// Comparator calls per nanosecond of qsort on a copy of `data`, which takes `calls` of them: the
// median of `runs` after a warm-up.
double qsortRate(int runs, const std::vector<Element>& data, double calls) {
  return rate(
      runs, data,
      [calls, n = data.size()](Element* a) {
        std::qsort(a, n, sizeof(Element), compar);
        return calls;
      },
      [](Element*) {});
}

// `data` sorted in the chunks of qs-chunked's split (the last n % kChunks elements as they are),
// which is what its whole-array call sorts.
std::vector<Element> sortedChunks(std::vector<Element> data) {
  const std::size_t chunk = data.size() / kChunks;
  for (int c = 0; c < kChunks; ++c) std::sort(data.begin() + c * chunk, data.begin() + (c + 1) * chunk);
  return data;
}

// Room for the qsort programs' array as they hold it, in static storage: a heap copy of their
// 10,000,000 elements sorted some 7% slower here than a static one, in the same moments.
Element gLarge[kLargeN];

// Comparator calls per nanosecond of one timed run of qsort over copies of `data`, sorted one after
// the other, as many as make a block's elements at least (a short array alone would take little
// more than the clock's resolution); `calls` is one sort's. The copies lie in gLarge where they fit.
double qsortRunRate(const std::vector<Element>& data, double calls) {
  const std::size_t n = data.size(), copies = (kBlock + n - 1) / n;
  std::vector<Element> heap;
  Element* room = gLarge;
  if (copies * n > static_cast<std::size_t>(kLargeN)) {
    heap.resize(copies * n);
    room = heap.data();
  }
  for (std::size_t k = 0; k < copies; ++k) std::copy(data.begin(), data.end(), room + k * n);
  const auto start = Clock::now();
  for (std::size_t k = 0; k < copies; ++k) std::qsort(room + k * n, n, sizeof(Element), compar);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return calls * copies / ns;
}

// Timed runs at the length per case of printQsortLengths: a whole qsort of 10,000,000 elements takes
// over a second; with three, the ratios of three runs scattered by some 1.5%.
constexpr int kLengthRuns = 5;

// Prints, as JSON, qsort's rates at array length n against the block's: qs-serial's call on the
// suite's first n elements and qs-chunked's chunk call on its first n / kChunks (both over the
// rate on the qsort block that the rounds take) and its whole-array call on the n elements sorted
// in chunks (over the block sorted likewise). The rates change with the length (the merges' reach
// beyond the caches, the runs' lengths), and taking them whole in every round would cost seconds:
// each ratio is the median over kLengthRuns timed runs at the length of each over the mean of the
// block's rates (the median of `runs` each) right before and right after it, so that a CPU's change
// of speed meets both sides.
int printQsortLengths(int n, int runs) {
  struct Case {
    const char* name;
    std::vector<Element> block, atLength;
  };
  const int chunk = std::max(2, n / kChunks);
  const std::vector<Element> block = qsortBlock(kBlock), whole = blockData(n);
  const Case cases[] = {{"qsort", block, whole},
                        {"qsort_chunks", block, std::vector<Element>(whole.begin(), whole.begin() + chunk)},
                        {"qsort_runs", sortedChunks(block), sortedChunks(whole)}};
  std::printf("{\"block\": %d, \"length\": %d, \"chunk\": %d, \"length_runs\": %d,\n", kBlock, n, chunk, kLengthRuns);
  std::string blockRates, lengthRates, ratios;
  for (const Case& c : cases) {
    const double blockCalls = qsortCalls(c.block), lengthCalls = qsortCalls(c.atLength);
    qsortRunRate(c.atLength, lengthCalls);  // a warm-up of the length's sort; qsortRate warms the block's
    std::vector<double> onBlock{qsortRate(runs, c.block, blockCalls)}, atLength, ratio;
    for (int k = 0; k < kLengthRuns; ++k) {
      atLength.push_back(qsortRunRate(c.atLength, lengthCalls));
      onBlock.push_back(qsortRate(runs, c.block, blockCalls));
      ratio.push_back(atLength.back() / ((onBlock[k] + onBlock[k + 1]) / 2));
    }
    const std::string separator = ratios.empty() ? "" : ", ", name = std::string("\"") + c.name + "\": ";
    blockRates += separator + name + std::to_string(summarize(onBlock).median);
    lengthRates += separator + name + std::to_string(summarize(atLength).median);
    ratios += separator + name + std::to_string(summarize(ratio).median);
  }
  std::printf("  \"block_per_ns\": {%s},\n  \"length_per_ns\": {%s},\n  \"ratios\": {%s}}\n", blockRates.c_str(),
              lengthRates.c_str(), ratios.c_str());
  return 0;
}

// The CPUs the calling thread may run on.
std::vector<int> allowedCpus(cpu_set_t& allowed) {
  std::vector<int> cpus;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

// Moves the calling thread onto `cpu` alone; false where it may not run there.
bool pinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

// The best of `tries` times, in nanoseconds, of a fixed kernel (four batches of bubble passes over
// the rate block, about a millisecond) on the CPU the thread runs on.
double kernelTime(const KernelTable& kernels, std::vector<Element>& a, int tries) {
  double best = 0;
  for (int t = 0; t < tries; ++t) {
    const auto start = Clock::now();
    fixedPasses(kernels, a.data(), kBlock, 4 * kernels.bubbleBatch);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (t == 0 || ns < best) best = ns;
  }
  return best;
}

// Moves the calling thread onto the fastest CPU it may run on, timed by the fixed kernel on each
// (virtual CPUs of one machine can run at different speeds), so that the rates are the machine's
// best; returns the CPUs it could run on before, for the thread teams of the region probes.
cpu_set_t pinToFastestCpu(const KernelTable& kernels, int tries) {
  cpu_set_t allowed;
  std::vector<Element> a = blockData(kBlock);
  int fastest = -1;
  double best = 0;
  for (const int cpu : allowedCpus(allowed)) {
    if (!pinTo(cpu)) continue;
    const double ns = kernelTime(kernels, a, tries);
    if (fastest < 0 || ns < best) fastest = cpu, best = ns;
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  if (fastest >= 0) pinTo(fastest);
  return allowed;
}

// Prints the fixed kernel's best time on every usable CPU, in nanoseconds, as JSON.
int printCpuSpeeds(const KernelTable& kernels, int tries) {
  cpu_set_t allowed;
  std::vector<Element> a = blockData(kBlock);
  const std::vector<int> cpus = allowedCpus(allowed);
  std::printf("{\"kernel\": \"4 batches of bubble passes over %d elements\", \"ns\": {", kBlock);
  const char* separator = "";
  for (const int cpu : cpus) {
    if (!pinTo(cpu)) continue;
    std::printf("%s\"%d\": %.0f", separator, cpu, kernelTime(kernels, a, tries));
    separator = ", ";
  }
  std::printf("}}\n");
  sched_setaffinity(0, sizeof allowed, &allowed);
  return 0;
}

// team-start's path: beside this probe, as the build puts it.
std::string teamStartPath() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) return "";
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "team-start";
}

// Seconds from spawning team-start at `team` to its exit, or nullopt when it did not run and exit 0.
std::optional<double> teamStartRun(const std::string& path, int team) {
  std::string teamArg = std::to_string(team), program = path;
  char* argv[] = {program.data(), teamArg.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a process pays once to start a team of `team` threads: each of `samples` runs of team-start
// at `team` less the median of as many that make no region, taken in turn (none below 0); nullopt
// when team-start does not run here.
std::optional<ProbeTime> teamStart(const std::string& path, int team, int samples) {
  std::vector<double> none, with;
  for (int s = 0; s < samples; ++s) {
    const std::optional<double> bare = teamStartRun(path, 0), started = teamStartRun(path, team);
    if (!bare || !started) return std::nullopt;
    none.push_back(*bare);
    with.push_back(*started);
  }
  const double base = summarize(none).median;
  for (double& w : with) w = std::max(0.0, w - base);
  return summarize(with);
}

// One member's qsort of its own copy of `data` while every member of a team of `team` sorts its own,
// as qs-chunked's chunks run, in seconds: the region's time (its slowest member's) over `samples`
// regions after a warm-up one, the copies made afresh outside the timing.
ProbeTime teamSorts(const std::vector<Element>& data, int team, int samples) {
  std::vector<std::vector<Element>> copies(team, data);
  std::vector<double> times;
  for (int s = 0; s <= samples; ++s) {
    for (std::vector<Element>& copy : copies) copy = data;
    const auto start = Clock::now();
#pragma omp parallel num_threads(team) default(none) shared(copies)
    {
      std::vector<Element>& mine = copies[omp_get_thread_num()];
      std::qsort(mine.data(), mine.size(), sizeof(Element), compar);
    }
    if (s > 0) times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return summarize(times);
}

void printProbe(const char* name, const ProbeTime& t, const char* separator) {
  std::printf("\"%s\": {\"median_us\": %.4f, \"min_us\": %.4f, \"max_us\": %.4f, \"mean_us\": %.4f, "
              "\"shortened\": %d}%s",
              name, t.median * 1e6, t.min * 1e6, t.max * 1e6, t.mean * 1e6, t.shortened ? 1 : 0, separator);
}

// The rates of the vector units that the kernels' bounds are made of, from the target's unit probes:
// instructions per ns of independent lane shifts, logic instructions, loads and stores, ns per
// instruction of a chain of dependent minimums and of lane shifts, and minimums and maximums per ns
// in the pair walks' wavefront steps; the independent minimums' and maximums' rate is the peak's.
struct UnitRates {
  double shifts, logic, loads, stores, minimumNs, shiftNs, wavefront;
};
constexpr long kUnitRounds = 1 << 18;  // rounds of a unit probe per timed run, about a millisecond
UnitRates unitRates(const ProbeTable& probes, int runs) {
  auto perNs = [&probes, runs](UnitProbe kind) {
    return rate(runs, 1, [&probes, kind](Element*) { return static_cast<double>(probes.unitProbe(kind, kUnitRounds)); });
  };
  return {perNs(UnitProbe::shifts), perNs(UnitProbe::logic), perNs(UnitProbe::loads), perNs(UnitProbe::stores),
          1 / perNs(UnitProbe::minimumChain), 1 / perNs(UnitProbe::shiftChain), perNs(UnitProbe::wavefront)};
}

// A kernel's bound in compare-exchanges per ns, and what binds it: the slowest of its minimums and
// maximums at their rate (the peak's), its lane shifts at theirs, all its vector instructions at
// the logic instructions' rate (every vector unit takes them), its loads, its stores, and the chain
// of dependent instructions from step to step. The pair walks' minimums and maximums depend on one
// another phase by phase, which the peak's independent pairs do not: their vector instructions also
// take the wavefront probe's rate for the minimums and maximums and the logic rate for the rest.
// Their sweeps also compare the edge rows (sweepLanePairs), which make no compare-exchange of the
// sort: the bound of a pair walk of n elements counts only the sort's.
struct Bound {
  double perNs;
  const char* by;
};
Bound boundOf(const KernelTable& kernels, const KernelOps& ops, const UnitRates& units, double peak, int laneN,
              int tileN) {
  const ProbeTable& probes = activeProbes();
  const int lanes = probes.vectorBytes / static_cast<int>(sizeof(Element));
  const std::string kernel = ops.kernel;
  const bool wave = kernel == "lane_walk" || kernel == "tile_pass";
  // The bubble walk's chain: each register's carried value waits on its maximum every step, and the
  // values go once round all R registers in R steps, through R minimums and one lane shift. The
  // wavefronts' chains run across the phases of a step, not along the steps: none binds them.
  double chainNs = 0;
  if (kernel.rfind("bubble", 0) == 0) {
    const int regs = kernels.bubbleBatch / lanes;
    chainNs = (units.minimumNs + units.shiftNs / regs) / kernels.bubbleBatch;
  }
  const double waveNs = wave ? ops.minmax / units.wavefront + (ops.shuffle + ops.logic) / units.logic : 0;
  const Bound limits[] = {{ops.minmax / (peak * 2 / lanes), "minimum and maximum"},
                          {ops.shuffle / units.shifts, "lane shifts"},
                          {(ops.minmax + ops.shuffle + ops.logic) / units.logic, "vector units"},
                          {ops.load / units.loads, "loads"},
                          {ops.store / units.stores, "stores"},
                          {chainNs, "dependent steps"},
                          {waveNs, "wavefront data flow"}};
  Bound slowest = limits[0];
  for (const Bound& b : limits)
    if (b.perNs > slowest.perNs) slowest = b;
  double sortPerLanePair = 1;
  if (wave) {
    const int n = kernel == "tile_pass" ? tileN : laneN;
    sortPerLanePair = (n - 1) / probes.sweepLanePairs(n, kernel == "tile_pass");
  }
  return {sortPerLanePair / slowest.perNs, slowest.by};
}

// Prints the bound of every kernel of this build's active target that kernel-ops.py read, as JSON
// members (none for a target it has no figures for).
void printBounds(const KernelTable& kernels, const UnitRates& units, double peak, int laneN, int tileN) {
  const std::string target = kernelTargetName(activeKernelTarget());
  std::string bounds, by;
  for (const KernelOps* ops = kKernelOps; ops->target != nullptr; ++ops) {
    if (target != ops->target) continue;
    const Bound b = boundOf(kernels, *ops, units, peak, laneN, tileN);
    const std::string separator = bounds.empty() ? "" : ", ";
    bounds += separator + "\"" + ops->kernel + "\": " + std::to_string(b.perNs);
    by += separator + "\"" + ops->kernel + "\": \"" + b.by + "\"";
  }
  std::printf("  \"unit_rates\": {\"shifts_per_ns\": %.4f, \"logic_per_ns\": %.4f, \"loads_per_ns\": %.4f, "
              "\"stores_per_ns\": %.4f, \"minimum_latency_ns\": %.5f, \"shift_latency_ns\": %.5f, "
              "\"wavefront_minmax_per_ns\": %.4f},\n",
              units.shifts, units.logic, units.loads, units.stores, units.minimumNs, units.shiftNs, units.wavefront);
  std::printf("  \"bounds_per_ns\": {%s},\n  \"bound_by\": {%s},\n", bounds.c_str(), by.c_str());
}

// A whole number from 0 up written in `text` as it is, or -1.
int wholeNumber(const char* text) {
  const int value = std::atoi(text);
  return value >= 0 && std::to_string(value) == text ? value : -1;
}

int usage(const char* what) {
  std::fprintf(stderr,
               "floor-probe: %s\nusage: floor-probe [--quick | --round] [--cpu K] [--length N] [--rates NAME,...] [TEAM...]\n"
               "       floor-probe --cpu-speeds TRIES\n"
               "       floor-probe [--quick] [--cpu K] --qsort-length N\n",
               what);
  return 2;
}

}  // namespace

// The "regions" member of the floors' JSON: at each team of `teams` its start in fresh processes,
// its region probes and, where `sortAloneS` (one thread's qsort of `sortData` alone) is known, its
// members' qsorts of it at once as a share of that.
void printTeams(const std::vector<int>& teams, const Effort& effort, const std::vector<Element>& sortData,
                double sortAloneS) {
  // The teams' starts first, in fresh processes, while this one has no threads of its own to spin.
  std::vector<std::optional<ProbeTime>> starts;
  const std::string starter = teamStartPath();
  for (const int team : teams) starts.push_back(teamStart(starter, team, effort.startSamples));
  std::printf("  \"regions\": {\n");
  for (std::size_t k = 0; k < teams.size(); ++k) {
    omp_set_num_threads(teams[k]);
    const int samples = effort.probeSamples, regions = effort.probeRegions;
    const ProbeTime empty = probeRegion<RegionProbe::kEmpty>(samples, regions, kRegionProbeBudgetS);
    const ProbeTime store = probeRegion<RegionProbe::kFlagStore>(samples, regions, kRegionProbeBudgetS, kSmallN);
    const ProbeTime fold = probeRegion<RegionProbe::kReductionFold>(samples, regions, kRegionProbeBudgetS, kSmallN);
    std::printf("    \"%d\": {", teams[k]);
    printProbe("empty", empty, ", ");
    printProbe("flag_store", store, ", ");
    printProbe("reduction_fold", fold, starts[k] || sortAloneS > 0 ? ", " : "");
    if (starts[k]) printProbe("team_start", *starts[k], sortAloneS > 0 ? ", " : "");
    if (sortAloneS > 0) {
      const ProbeTime sorts = teamSorts(sortData, teams[k], effort.startSamples);
      std::printf("\"qsort_team\": {\"median_us\": %.4f, \"min_us\": %.4f, \"max_us\": %.4f, \"mean_us\": %.4f, "
                  "\"share\": %.4f}", sorts.median * 1e6, sorts.min * 1e6, sorts.max * 1e6, sorts.mean * 1e6,
                  std::min(1.0, sortAloneS / sorts.median));
    }
    std::printf("}%s\n", k + 1 == teams.size() ? "" : ",");
  }
  std::printf("  }\n");
}

// What the command line asks for.
struct Options {
  std::vector<int> teams;
  Effort effort = kFull;
  int cpu = -1;                    // the CPU to take the rates on; the fastest when -1
  int length = 0;                  // the rates' length; the block's when 0
  int qsortLength = 0;             // --qsort-length's; 0 without it
  int cpuSpeedTries = 0;           // --cpu-speeds's; 0 without it
  std::vector<std::string> only;   // the rates to take; all when empty
  bool some = false;               // --rates was given: no teams unless named
};

// The options of the command line, or the exit status of its usage message.
std::variant<Options, int> parseOptions(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--quick" || arg == "--round") {
      o.effort = arg == "--quick" ? kQuick : kRound;
    } else if (arg == "--rates") {
      if (k + 1 >= argc) return usage("--rates takes names separated by commas");
      o.some = true;
      for (std::string names = argv[++k]; !names.empty();) {
        const std::size_t comma = names.find(',');
        o.only.push_back(names.substr(0, comma));
        names = comma == std::string::npos ? "" : names.substr(comma + 1);
      }
    } else if (arg == "--length" || arg == "--qsort-length") {
      int& value = arg == "--length" ? o.length : o.qsortLength;
      value = k + 1 < argc ? wholeNumber(argv[++k]) : -1;
      if (value < 2) return usage((arg + " takes an array length of 2 or more").c_str());
    } else if (arg == "--cpu-speeds" || arg == "--cpu") {
      const int value = k + 1 < argc ? wholeNumber(argv[++k]) : -1;
      if (value < (arg == "--cpu" ? 0 : 1)) return usage((arg + " takes a number").c_str());
      (arg == "--cpu" ? o.cpu : o.cpuSpeedTries) = value;
    } else {
      const int team = wholeNumber(argv[k]);
      if (team < 1) return usage(("'" + arg + "' is not a team size").c_str());
      o.teams.push_back(team);
    }
  }
  if (o.teams.empty() && !o.some) {
    for (int team = 1; team <= omp_get_max_threads(); ++team) o.teams.push_back(team);
  }
  return o;
}

// The floors' probes: the rates asked for on the CPU this process is pinned to, the kernels'
// bounds, and at each team its starts, its regions and its members' qsorts at once (`allowed`: the
// CPUs the teams may run on), printed as one JSON object.
int printFloors(const KernelTable& kernels, const Options& o, cpu_set_t allowed) {
  const ProbeTable& probes = activeProbes();
  const Effort& effort = o.effort;
  const std::vector<int>& teams = o.teams;
  const int runs = effort.rateRuns, length = o.length;
  const bool some = o.some;
  std::vector<std::string> only = o.only;
  const int block = length > 0 ? length : kBlock;
  const double pairs = block - 1;  // pairs per pass or sweep of the block
  const auto fill = [runs, block] {
    return rate(runs, block, [block](Element* a) {
      std::srand(1);
      fillArray(a, block);
      return 1.0 * block;
    });
  };
  const auto fixed = [runs, &kernels, pairs, block] {
    return rate(runs, block, [&kernels, pairs, block](Element* a) {
      const int passes = (kPasses + kernels.bubbleBatch - 1) / kernels.bubbleBatch * kernels.bubbleBatch;
      fixedPasses(kernels, a, block, passes);
      return pairs * passes;
    });
  };
  const auto flagged = [runs, &kernels, pairs, block] {
    return rate(runs, block, [&kernels, pairs, block](Element* a) {
      int p = 0;
      for (; p < kPasses; p += kernels.bubbleBatch) asm volatile("" : : "r"(kernels.bubbleFlaggedBatch(a, block, kernels.bubbleBatch)));
      return pairs * p;
    });
  };
  // The scan sort's batches with their order tests, whose comparisons count as work too.
  const auto scan = [runs, &kernels, pairs, block] {
    return rate(runs, block, [&kernels, pairs, block](Element* a) {
      double read = 0;
      int p = 0;
      for (; p < kPasses; p += kernels.bubbleBatch) read += kernels.bubbleScanBatch(a, block, kernels.bubbleBatch).comparisons;
      return pairs * p + read;
    });
  };
  // The suite's basic operation at the CPU's peak: compare-exchanges of independent vector pairs.
  const auto peak = [runs, &probes] {
    return rate(runs, 1, [&probes](Element*) { return static_cast<double>(probes.peakCompareExchanges(kPeakRounds)); });
  };
  const auto phase = [runs, &kernels, pairs, block] {
    return rate(runs, block, [&kernels, pairs, block](Element* a) {
      for (int s = 0; s < kPasses; ++s) {
        kernels.exchangePairsUncounted(a, evenPairs(block));
        kernels.exchangePairsUncounted(a + 1, oddPairs(block));
        asm volatile("" : : "r"(a) : "memory");
      }
      return pairs * kPasses;
    });
  };
  // The phase kernels that also tell whether they exchanged, as the threaded sorts' stop rule needs.
  const auto countedPhase = [runs, &kernels, pairs, block] {
    return rate(runs, block, [&kernels, pairs, block](Element* a) {
      bool exchanged = false;
      for (int s = 0; s < kPasses; ++s) {
        exchanged |= kernels.exchangePairs(a, evenPairs(block));
        exchanged |= kernels.exchangePairs(a + 1, oddPairs(block));
        asm volatile("" : : "r"(a), "r"(exchanged) : "memory");
      }
      return pairs * kPasses;
    });
  };
  // pairs-serial's lane walk on the longest array it walks here (on --length's when it walks that)
  // and its tiled passes on the block, each as many sweeps as a whole sort of that length makes (n/2
  // and one more, rounded up to whole walks or passes) in one layout, which changes once per sort as
  // in the program; the phase kernels for a target without them.
  const int laneMaxN = laneWalkMaxLength(kernels);
  const int laneN = length >= 2 && length <= laneMaxN ? length : laneMaxN;
  const auto lanes = [runs, &probes, laneN] {
    const int walks = (laneN / 2 + probes.laneWalkSweeps) / probes.laneWalkSweeps;
    return rate(runs, laneN, [&probes, laneN, walks](Element* a) {
      asm volatile("" : : "r"(probes.laneWalks(a, laneN, walks)));
      return (laneN - 1.0) * walks * probes.laneWalkSweeps;
    });
  };
  const auto tiles = [runs, &kernels, &probes, pairs, block] {
    const int sweeps = probes.tilePassSweeps, strip = kernels.tileStripRows(machineLevel1());
    const int whole = (block / 2 + sweeps) / sweeps;
    if (pairs * whole * sweeps <= kWholeSortWork) {
      return rate(runs, block, [&probes, pairs, block, whole, sweeps, strip](Element* a) {
        asm volatile("" : : "r"(probes.tilePasses(a, block, whole, strip)));
        return pairs * whole * sweeps;
      });
    }
    // A whole sort of a longer array takes seconds: P passes, less the time of none, which leaves
    // out the layout's copies in and out that the program's whole sort spreads over far more sweeps.
    const int passes = std::max(1, static_cast<int>(kWholeSortWork / (pairs * sweeps)));
    const std::vector<Element> data = blockData(block);
    const auto run = [&probes, block, strip](int p) {
      return [&probes, block, strip, p](Element* a) { asm volatile("" : : "r"(probes.tilePasses(a, block, p, strip))); };
    };
    const double ns = medianNs(runs, data, run(passes)) - medianNs(runs, data, run(0));
    return ns > 0 ? pairs * passes * sweeps / ns : 0.0;
  };
  constexpr int kChecks = 64;  // order tests of the sorted block per timed run
  const auto check = [runs, pairs, block] {
    return rate(
        runs, block,
        [pairs, block](Element* a) {
          int found = 0;
          for (int k = 0; k < kChecks; ++k) {
            found += firstDisorder(a, block);
            asm volatile("" : : "r"(a) : "memory");
          }
          return found == kChecks * block ? pairs * kChecks : 0.0;
        },
        [block](Element* a) { std::sort(a, a + block); });
  };
  const std::vector<Element> sortData = qsortBlock(kBlock);
  // qs-chunked's whole-array call sorts kChunks sorted runs, whose merges compare more predictably.
  std::vector<Element> runsData = sortData;
  const int chunk = kBlock / kChunks;
  for (int c = 0; c < kChunks; ++c) std::sort(runsData.begin() + c * chunk, runsData.begin() + (c + 1) * chunk);

  // Every rate is the best of its medians over the rounds, which alternate the kernels, so that a
  // stretch of time in which the CPU runs slower (another guest on its core) costs one round only.
  struct RateProbe {
    const char* name;
    std::function<double()> measure;
    double best;
  };
  const bool hasLanes = laneMaxN >= 2, hasTiles = kernels.enterTiles != nullptr;
  std::vector<RateProbe> rates = {
      {"fill", fill, 0},
      {"bubble_fixed", fixed, 0},
      {"bubble_flagged", flagged, 0},
      {"bubble_scan", scan, 0},
      {"pair_phase", phase, 0},
      {"pair_phase_counted", countedPhase, 0},
      {"lane_walk", hasLanes ? std::function<double()>(lanes) : phase, 0},
      {"tile_pass", hasTiles ? std::function<double()>(tiles) : phase, 0},
      {"order_check", check, 0},
      {"peak", peak, 0},
      {"qsort", [runs, &sortData, calls = qsortCalls(sortData)] { return qsortRate(runs, sortData, calls); }, 0},
      {"qsort_runs", [runs, &runsData, calls = qsortCalls(runsData)] { return qsortRate(runs, runsData, calls); }, 0},
  };
  // "bound" among the rates asked for: the kernels' bounds, which take the peak and the unit probes.
  const bool bounds = probes.unitProbe != nullptr &&
                      (!some || std::find(only.begin(), only.end(), "bound") != only.end());
  if (bounds && some && std::find(only.begin(), only.end(), "peak") == only.end()) only.push_back("peak");
  if (some) {
    std::vector<RateProbe> chosen;
    for (const std::string& name : only) {
      if (name == "bound") continue;
      const auto found = std::find_if(rates.begin(), rates.end(), [&name](const RateProbe& r) { return name == r.name; });
      if (found == rates.end()) return usage(("there is no rate '" + name + "'").c_str());
      chosen.push_back(*found);
    }
    rates = chosen;
  }
  // The qsort programs run for a second and more; a probe of only their rates, some 40 ms, read them
  // 3-8% slower on a freshly started process than after a quarter of a second of other work on the
  // same CPU (vCPUs here): so that probe first keeps the CPU busy as long, sorting the block.
  const bool forQsort = some && std::any_of(rates.begin(), rates.end(), [](const RateProbe& r) {
    return std::string(r.name).rfind("qsort", 0) == 0;
  });
  for (const auto start = Clock::now(); forQsort && Clock::now() - start < kBusyFirst;) {
    std::vector<Element> a = sortData;
    std::qsort(a.data(), a.size(), sizeof(Element), compar);
  }
  UnitRates units{};
  for (int round = 0; round < effort.rateRounds; ++round) {
    for (RateProbe& r : rates) r.best = std::max(r.best, r.measure());
    if (!bounds) continue;
    const UnitRates u = unitRates(probes, runs);  // the best of the rounds: rates up, latencies down
    units = round == 0 ? u
                       : UnitRates{std::max(units.shifts, u.shifts), std::max(units.logic, u.logic),
                                   std::max(units.loads, u.loads), std::max(units.stores, u.stores),
                                   std::min(units.minimumNs, u.minimumNs), std::min(units.shiftNs, u.shiftNs),
                                   std::max(units.wavefront, u.wavefront)};
  }

  std::printf("{\n  \"block\": %d,\n  \"lane_max_n\": %d,\n", block, laneMaxN);
  std::printf("  \"rates_per_ns\": {");
  for (std::size_t k = 0; k < rates.size(); ++k) {
    std::printf("\"%s\": %.5f%s", rates[k].name, rates[k].best, k + 1 == rates.size() ? "" : ", ");
  }
  std::printf("},\n");
  if (bounds) {
    const auto peakRate = std::find_if(rates.begin(), rates.end(), [](const RateProbe& r) { return std::string(r.name) == "peak"; });
    printBounds(kernels, units, peakRate->best, laneN, block);
  }
  // Where qsort's rate was taken (on the chosen CPU alone), each team's qsort at once, as a share of it.
  const auto qsortRate = std::find_if(rates.begin(), rates.end(), [](const RateProbe& r) { return std::string(r.name) == "qsort"; });
  const double sortAloneS = qsortRate != rates.end() && qsortRate->best > 0 ? qsortCalls(sortData) / qsortRate->best * 1e-9 : 0;
  sched_setaffinity(0, sizeof allowed, &allowed);  // the teams start from here, on every CPU again
  printTeams(teams, effort, sortData, sortAloneS);
  std::printf("}\n");
  return 0;
}

int main(int argc, char** argv) {
  const KernelTable& kernels = activeKernels();  // the target the programs run
  const std::variant<Options, int> parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& o = std::get<Options>(parsed);
  if (o.cpuSpeedTries > 0) {
    // LLVM's runtime reads its settings at its first call (libgomp as it loads): the runner's check
    // of the settings, which runs this, sees its warnings so.
    omp_get_max_threads();
    return printCpuSpeeds(kernels, o.cpuSpeedTries);
  }
  cpu_set_t allowed;
  if (o.cpu < 0) {
    allowed = pinToFastestCpu(kernels, o.effort.rateRuns);
  } else {
    allowedCpus(allowed);
    if (!pinTo(o.cpu)) return usage(("CPU " + std::to_string(o.cpu) + " is not one this process may run on").c_str());
  }
  if (o.qsortLength > 0) return printQsortLengths(o.qsortLength, o.effort.rateRuns);
  return printFloors(kernels, o, allowed);
}
