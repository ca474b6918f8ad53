// The programs' own sort loops against the textbook loops: each program's instrumented build
// (instrument/, built for the lengths in tests/program-counts.cmake) sorts hand-made and random
// arrays given as its fill, on every kernel target, and must leave them sorted with the passes,
// order checks, sweeps, regions and launches that the textbook method makes on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bubble-kernels.hpp"
#include "pair-kernels.hpp"
#include "every-target.hpp"
#include "probe-targets.hpp"
#include "random-array.hpp"
#include "textbook.hpp"

namespace {

using Array = std::vector<Element>;
using Counts = std::map<std::string, long long>;

constexpr int kCheckPeriod = 16;  // pairs-offload's sweeps from one order check to the next
#ifdef SORTSUITE_OPENACC
constexpr bool kOpenAcc = true;  // the tree builds pairs-offload
#else
constexpr bool kOpenAcc = false;
#endif

// Hand-made arrays of length n that put the ends, the phases and the batches under stress, and random ones.
std::vector<std::pair<std::string, Array>> fixtures(int n) {
  Array ascending(n), descending(n), extremes(n);
  for (int i = 0; i < n; ++i) {
    ascending[i] = static_cast<Element>(i + 1);
    descending[i] = static_cast<Element>(n - i);
    extremes[i] = i % 2 == 0 ? Element{65535} : Element{0};
  }
  Array minimumLast = ascending, front = ascending, twoMinima = ascending, oddPairOnly = ascending;
  minimumLast.back() = 0;
  std::swap(front[0], front[1]);
  for (int i = std::max(0, n - 2); i < n; ++i) twoMinima[i] = 0;
  if (n >= 3) std::swap(oddPairOnly[1], oddPairOnly[2]);
  return {{"ascending", ascending},
          {"descending", descending},
          {"minimum last", minimumLast},
          {"one exchange at the front", front},
          {"only an odd pair out of order", oddPairOnly},
          {"two equal minima at the end", twoMinima},
          {"all equal", Array(n, 65535)},
          {"alternating extremes", extremes},
          {"random", randomArray(n, 7 * n + 1, 65536)},
          {"few values", randomArray(n, 3 * n + 2, 3)}};
}

// Runs program's instrumented build of length n with `options`, on `data` as its fill unless it is
// empty, writing its counts (`report` --counts) or its split (--json); returns what it wrote, or
// fails the test when it does not exit 0.
std::string instrumentedRun(const std::string& program, int n, const Array& data, std::vector<std::string> options,
                            const char* report = "--counts") {
  char input[] = "/tmp/program-counts-in-XXXXXX", output[] = "/tmp/program-counts-out-XXXXXX";
  const int in = mkstemp(input), out = mkstemp(output);
  EXPECT_TRUE(in >= 0 && out >= 0);
  EXPECT_EQ(write(in, data.data(), data.size() * sizeof(Element)), static_cast<ssize_t>(data.size() * sizeof(Element)));
  close(in);
  close(out);
  const std::string build = std::string(SORTSUITE_COUNTED_PROGRAMS) + "/n" + std::to_string(n) + "/" + program;
  std::vector<std::string> words = {build, report, output};
  if (!data.empty()) words.insert(words.end(), {"--input", input});
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;  // the program's line is not under test here
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = -1;
  if (posix_spawn(&child, build.c_str(), &quiet, nullptr, args.data(), environ) == 0) waitpid(child, &status, 0);
  posix_spawn_file_actions_destroy(&quiet);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << build << " failed (status " << status << ")";
  std::string text;
  if (std::FILE* f = std::fopen(output, "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
    std::fclose(f);
  }
  unlink(input);
  unlink(output);
  return text;
}

// The counts of program's instrumented build of length n on `data` as its fill with `options`.
Counts counted(const std::string& program, int n, const Array& data, std::vector<std::string> options) {
  Counts counts;
  std::istringstream lines(instrumentedRun(program, n, data, std::move(options)));
  std::string name;
  for (long long value = 0; lines >> name >> value;) counts[name] = value;
  return counts;
}

// The passes (or sweeps: `work`) of a program's method and those its kernels ran, from its split.
struct RunWork {
  long long method, run;
};
RunWork splitWork(const std::string& program, int n, const Array& data, std::vector<std::string> options,
                  const std::string& work) {
  const std::string split = instrumentedRun(program, n, data, std::move(options), "--json");
  // The first "work": after each object's name: the split's counts and run_counts are flat objects.
  const auto after = [&split, &work](const std::string& object) {
    const std::size_t at = split.find("\"" + work + "\":", split.find("\"" + object + "\":"));
    return at == std::string::npos ? -1 : std::atoll(split.c_str() + at + work.size() + 3);
  };
  return {after("counts"), after("run_counts")};
}

std::string where(const std::string& name, int n) { return name + ", n = " + std::to_string(n); }

// The lengths every program is built for: the shortest, odd and even, around the offloaded check
// period, and longer; and for the bubble programs also around their batches (160 passes with
// AVX-512VL, 80 with AVX2, 40 with SSE, 48 with NEON).
const std::vector<int> kLengths = {2, 3, 17, 33, 49, 65, 101, 1001};
const std::vector<int> kBubbleLengths = {2, 3, 17, 33, 41, 49, 65, 81, 101, 161, 1001};

class ProgramCounts : public EveryTarget {
 protected:
  // Teams that wait passively: a spinning member takes a CPU from one that works on a busy machine.
  void SetUp() override {
    EveryTarget::SetUp();
    setenv("OMP_WAIT_POLICY", "passive", 1);
  }
  std::vector<std::string> target() const { return {"--kernel-target", kernelTargetName(GetParam())}; }
};

}  // namespace

TEST_P(ProgramCounts, BubbleProgramsMakeTheTextbookPasses) {
  for (const int n : kBubbleLengths) {
    for (auto& [name, data] : fixtures(n)) {
      Array fixed = data, flagged = data, scan = data;
      long long reads = 0;
      const long long fixedPasses = textbookSortFixed(fixed.data(), n);
      const long long flaggedPasses = textbookSortFlagged(flagged.data(), n);
      const long long scanPasses = textbookSortScanCounted(scan.data(), n, reads);
      EXPECT_EQ(counted("bubble-fixed", n, data, target()), (Counts{{"passes", fixedPasses},
                                                                     {"compare_exchanges", fixedPasses * (n - 1)}}))
          << where(name, n);
      EXPECT_EQ(counted("bubble-flagged", n, data, target()),
                (Counts{{"passes", flaggedPasses}, {"compare_exchanges", flaggedPasses * (n - 1)}}))
          << where(name, n);
      EXPECT_EQ(counted("bubble-scan", n, data, target()),
                (Counts{{"passes", scanPasses},
                        {"order_checks", scanPasses},
                        {"check_comparisons", reads},
                        {"compare_exchanges", scanPasses * (n - 1)}}))
          << where(name, n);
    }
  }
}

// The passes of the three bubble programs on `data`, and the pairs bubble-scan's order tests compared.
struct BubblePasses {
  long long fixed, flagged, scan, scanComparisons;
};

BubblePasses bubblePasses(const Array& data, const std::vector<std::string>& options) {
  const int n = static_cast<int>(data.size());
  Counts scan = counted("bubble-scan", n, data, options);
  return {counted("bubble-fixed", n, data, options)["passes"], counted("bubble-flagged", n, data, options)["passes"],
          scan["passes"], scan["check_comparisons"]};
}

Array ascending(int n, Element from) {
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(from + i);
  return a;
}

TEST_P(ProgramCounts, BubbleFixturesPinThePassCounts) {
  constexpr int n = 1000;
  Array lastMinimum = ascending(n, 1);
  lastMinimum.back() = 0;
  Array twoMinima = ascending(n, 10);
  twoMinima[n - 2] = twoMinima[n - 1] = 3;
  Array front = ascending(n, 0);
  std::swap(front[0], front[1]);
  struct Case {
    std::string name;
    Array data;
    long long fixed, flagged, scan;
  };
  const std::vector<Case> cases = {
      {"sorted", ascending(n, 0), n - 1, 1, 1},
      {"minimum at the last index", lastMinimum, n - 1, n - 1, n - 1},
      {"two equal minima at the end", twoMinima, n - 1, n - 1, n - 2},
      {"one exchange at the front", front, n - 1, 2, 1},
      {"all equal", Array(n, 7), n - 1, 1, 1},
  };
  for (const auto& c : cases) {
    const BubblePasses got = bubblePasses(c.data, target());
    EXPECT_EQ(got.fixed, c.fixed) << c.name;
    EXPECT_EQ(got.flagged, c.flagged) << c.name;
    EXPECT_EQ(got.scan, c.scan) << c.name;
  }
}

TEST_P(ProgramCounts, BubbleOrderReachedAtEachPlaceOfABatch) {
  // A least value at index m reaches the front in exactly m passes: order comes after the first, a
  // middle and the last pass of a batch, the first of the next, and at the pass limit.
  const int batch = activeKernels().bubbleBatch, n = 645;  // at least 4 batches and 5 on every target
  ASSERT_LE(4 * batch + 5, n);
  const int shortBatch = activeKernels().bubbleShortBatch;
  for (int m : {1, 2, shortBatch - 1, shortBatch, shortBatch + 1, batch / 2, batch - 1, batch, batch + 1,
                2 * batch + batch / 2, 3 * batch, n - 2, n - 1}) {
    if (m < 1) continue;
    Array data = ascending(n, 1);
    data[m] = 0;
    const std::string what = "minimum at " + std::to_string(m);
    const BubblePasses got = bubblePasses(data, target());
    EXPECT_EQ(got.fixed, n - 1) << what;
    EXPECT_EQ(got.scan, m) << what;
    EXPECT_EQ(got.flagged, std::min(m + 1, n - 1)) << what;
  }
}

TEST_P(ProgramCounts, BubbleFlaggedIsScanPlusOneBelowTheLimit) {
  constexpr int n = 1000;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Nearly sorted data so that the sort ends well before the limit.
    std::mt19937 gen(seed);
    Array a = ascending(n, 0);
    for (int k = 0; k < 20; ++k) std::swap(a[gen() % n], a[gen() % n]);
    Array flagged = a, scan = a;
    long long reads = 0;
    const BubblePasses got = bubblePasses(a, target());
    ASSERT_LT(got.scan, n - 1);
    EXPECT_EQ(got.flagged, got.scan + 1) << "seed " << seed;
    EXPECT_EQ(got.flagged, textbookSortFlagged(flagged.data(), n)) << "seed " << seed;
    EXPECT_EQ(got.scan, textbookSortScanCounted(scan.data(), n, reads)) << "seed " << seed;
    EXPECT_EQ(got.scanComparisons, reads) << "seed " << seed;
  }
}

TEST_P(ProgramCounts, BubbleFlaggedStopsInsideABatchAtFullSize) {
  // Each value displaced by fewer than 350 places: the sort needs some 350 passes, which ends it
  // inside a batch (40 to 160 passes) after whole batches before it on every target.
  constexpr int n = 100000;
  std::mt19937 gen(8);
  Array data(n);
  for (int i = 0; i < n; ++i) data[i] = static_cast<Element>(i / 2);
  for (int i = 0; i + 350 < n; i += 1000) std::swap(data[i], data[i + gen() % 350]);
  Array slow = data;
  const long long passes = textbookSortFlagged(slow.data(), n);
  if (const int batch = activeKernels().bubbleBatch; batch > 1) {  // the scalar target's batch is one pass
    EXPECT_NE(passes % batch, 0) << passes << " passes end a batch";
    EXPECT_GT(passes, batch) << passes << " passes end in the first batch";
  }
  EXPECT_EQ(counted("bubble-flagged", n, data, target())["passes"], passes);
}

TEST_P(ProgramCounts, BubbleBatchesRunPastTheStopWithinTheirBound) {
  // The passes that the batches of the flagged and the scan sorts run past the pass where the rule
  // fired stay within bubbleOverrun on every shape of data: at a length that takes short batches
  // only, and at full size, where full batches follow; there also with a least value placed so that
  // the rule fires at the first pass of the first full batch, the most a batch can run past it.
  const KernelTable& k = activeKernels();
  constexpr int kFull = 100000;  // the length of bubble-flagged's full-size build
  struct Case {
    const char* program;
    int n;
    const char* shape;  // a --data shape, or none for `data`
    Array data;
  };
  std::vector<Case> cases;
  for (const char* program : {"bubble-flagged", "bubble-scan"})
    for (const char* shape : {"random", "sorted", "reversed", "nearly-sorted"}) cases.push_back({program, 1000, shape, {}});
  for (const char* shape : {"sorted", "nearly-sorted"}) cases.push_back({"bubble-flagged", kFull, shape, {}});
  int switchAt = 0;  // the passes made before the first full batch
  if (k.bubbleBatch > k.bubbleShortBatch) {  // else every batch is one pass, which runs nothing past the stop
    for (int b; (b = bubbleBatchAfter(k, switchAt, passLimit(kFull))) != k.bubbleBatch;) switchAt += b;
    Array leastAtSwitch(kFull);
    for (int i = 0; i < kFull; ++i) leastAtSwitch[i] = static_cast<Element>(1 + i / 2);
    leastAtSwitch[switchAt] = 0;  // reaches the front in switchAt passes; the flag fires at the next
    cases.push_back({"bubble-flagged", kFull, nullptr, leastAtSwitch});
    cases.push_back({"bubble-flagged", kFull, "random", {}});
  }
  for (const Case& c : cases) {
    std::vector<std::string> options = target();
    if (c.shape != nullptr) options.insert(options.end(), {"--data", c.shape});
    const RunWork got = splitWork(c.program, c.n, c.data, options, "passes");
    const std::string what = std::string(c.program) + ", n = " + std::to_string(c.n) + ", " +
                             (c.shape != nullptr ? c.shape : "least value at the first full batch");
    EXPECT_GE(got.method, 1) << what;
    EXPECT_GE(got.run, got.method) << what;
    EXPECT_LE(got.run - got.method, bubbleOverrun(k, static_cast<int>(got.method))) << what;
    if (c.shape == nullptr) {
      EXPECT_EQ(got.method, switchAt + 1) << what;
      EXPECT_EQ(got.run - got.method, k.bubbleBatch - 1) << what << ": the worst case not reached";
    }
  }
}

TEST_P(ProgramCounts, PairsSerialRunsPastTheStopWithinItsBound) {
  // A batch of sweeps (a lane walk, or a tiled pass with a level-1 cache of 0 bytes) runs all its
  // sweeps, the ones after the quiet sweep too; the tiled passes grow from one wavefront (a lane
  // walk's sweeps) with the sweeps made, so that on every shape of data the sort runs past its
  // quiet sweep by fewer than a wavefront's sweeps and a kBatchShare-th of the sweeps before it. A
  // sort that ends within the sweeps on the array runs none past it.
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  const int step = k.sweepBatch == nullptr ? 1 : probes.laneWalkSweeps;
  struct Case {
    int n;
    bool tiled;
    const char* shape;
  };
  std::vector<Case> cases;
  for (const char* shape : {"random", "sorted", "reversed", "nearly-sorted"}) {
    cases.push_back({1001, false, shape});
    cases.push_back({1001, true, shape});
    // The tiled layout of the programs' length and beyond, where whole passes follow; pass by pass
    // without vectors, some seconds for random and reversed data.
    if (k.sweepBatch != nullptr || shape[0] == 's' || shape[0] == 'n') cases.push_back({140000, false, shape});
  }
  for (const Case& c : cases) {
    std::vector<std::string> options = target();
    options.insert(options.end(), {"--data", c.shape});
    if (c.tiled) options.insert(options.end(), {"--level1", "0"});
    const RunWork got = splitWork("pairs-serial", c.n, {}, options, "sweeps");
    const std::string what = std::string(c.shape) + ", n = " + std::to_string(c.n) + (c.tiled ? ", tiled" : "");
    EXPECT_GE(got.method, 1) << what;
    EXPECT_GE(got.run, got.method) << what;
    EXPECT_LE(got.run - got.method, got.method <= kSweepsOnArray ? 0 : step - 1 + (got.method - 1) / kBatchShare)
        << what;
  }
}

TEST_P(ProgramCounts, PairsSerialMakesTheTextbookSweeps) {
  for (const int n : kLengths) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data;
      const long long sweeps = textbookPairSort(slow.data(), n);
      const Counts want = {{"sweeps", sweeps}, {"compare_exchanges", sweeps * (n / 2 + (n - 1) / 2)}};
      EXPECT_EQ(counted("pairs-serial", n, data, target()), want) << where(name, n);
      // A level-1 cache of 0 bytes sends every length to the tiled layout, in its shortest strips.
      std::vector<std::string> tiles = target();
      tiles.insert(tiles.end(), {"--level1", "0"});
      EXPECT_EQ(counted("pairs-serial", n, data, tiles), want) << where(name, n) << ", tiled";
    }
  }
}

TEST_P(ProgramCounts, PairsSerialEndsOnAQuietSweepThatOpensALaterTiledPass) {
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  if (probes.tilePasses == nullptr) GTEST_SKIP() << "a target without vectors has no tiled passes";
  // Ascending with the minimum at place p: it travels two places a sweep, so p sets the sweeps.
  // Each case ends with the first sweep of a tiled pass: the first after the sweeps on the array,
  // the second, and the first of two wavefronts and of three, as the passes grow.
  const int n = 1001;
  std::vector<std::string> tiles = target();
  tiles.insert(tiles.end(), {"--level1", "0"});
  Array probe = {2, 1, 3};  // a tiled layout's batch sizes, from one out of order
  PairLayout layout = k.enterTiles(probe.data(), 3, 2, nullptr);
  std::vector<long long> firsts;  // the first sweep of each of the sort's tiled passes
  for (long long made = kSweepsOnArray; made < n / 2; made += pairBatchAfter(layout, made)) firsts.push_back(made + 1);
  k.leaveLayout(layout, probe.data(), 3);
  std::vector<long long> cases = {firsts[0], firsts[1]};
  for (const int waves : {2, 3}) {
    for (std::size_t i = 1; i < firsts.size(); ++i) {
      if (firsts[i] - firsts[i - 1] == waves * probes.laneWalkSweeps) {
        cases.push_back(firsts[i - 1]);
        break;
      }
    }
  }
  ASSERT_EQ(cases.size(), 4u) << "the passes do not grow to three wavefronts within " << n / 2 << " sweeps";
  for (const long long wanted : cases) {
    bool found = false;
    for (int p = 0; p < n && !found; ++p) {
      Array data(n);
      for (int i = 0; i < n; ++i) data[i] = static_cast<Element>(i < p ? i + 1 : i == p ? 0 : i);
      Array slow = data;
      if (textbookPairSort(slow.data(), n) != wanted) continue;
      found = true;
      EXPECT_EQ(counted("pairs-serial", n, data, tiles)["sweeps"], wanted) << "minimum at " << p;
    }
    EXPECT_TRUE(found) << "no place of the minimum takes " << wanted << " sweeps";
  }
}

TEST_P(ProgramCounts, PairsSerialOnBothSidesOfTheSwitchFromTheLaneWalk) {
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  if (k.sweepBatch == nullptr) GTEST_SKIP() << "a target without vectors has no layouts";
  // The smallest level-1 cache (in rows of the target's width) that the lane walk of 1024 elements
  // fits: 1025 elements need a row more and go to the tiles.
  long level1 = 0;
  while (!k.laneWalkFits(1024, level1)) level1 += probes.vectorBytes;
  ASSERT_FALSE(k.laneWalkFits(1025, level1));
  std::vector<std::string> options = target();
  options.insert(options.end(), {"--level1", std::to_string(level1)});
  for (const int n : {1023, 1024, 1025, 1026}) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data;
      const long long sweeps = textbookPairSort(slow.data(), n);
      EXPECT_EQ(counted("pairs-serial", n, data, options)["sweeps"], sweeps) << where(name, n);
    }
  }
}

TEST_P(ProgramCounts, PairsSerialLongerThanTheLaneBufferRunsInTilesOnTheHeap) {
  const int n = 140000;  // more than any target's stack buffer holds; nearly sorted to keep it short
  ASSERT_GT(n, activeProbes().laneSortMaxLength);
  Array a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<Element>(i / 3);
  // Local disorder at both ends: more sweeps than the sort makes on the array repair it.
  std::reverse(a.begin(), a.begin() + 3 * kSweepsOnArray);
  std::reverse(a.end() - 12, a.end());
  Array slow = a;
  const long long sweeps = textbookPairSort(slow.data(), n);
  ASSERT_GT(sweeps, kSweepsOnArray);
  EXPECT_EQ(counted("pairs-serial", n, a, target())["sweeps"], sweeps);
}

TEST_P(ProgramCounts, ThreadedProgramsMakeTheTextbookSweepsInTwoRegionsEach) {
  for (const int team : {1, 3, 64}) {
    for (const int n : kLengths) {
      // Teams on the short lengths only, where 64 threads outnumber the pairs: each region wakes
      // every member, and a team of one runs the longer ones.
      if ((team == 64 && n > 17) || (team == 3 && n > 101)) continue;
      for (auto& [name, data] : fixtures(n)) {
        Array slow = data;
        const long long sweeps = textbookPairSort(slow.data(), n);
        const Counts want = {
            {"sweeps", sweeps}, {"parallel_regions", 2 * sweeps}, {"compare_exchanges", sweeps * (n / 2 + (n - 1) / 2)}};
        std::vector<std::string> options = target();
        options.insert(options.end(), {"--team", std::to_string(team)});
        const std::string at = where(name, n) + ", " + std::to_string(team) + " threads";
        EXPECT_EQ(counted("pairs-shared", n, data, options), want) << at;
        EXPECT_EQ(counted("pairs-reduction", n, data, options), want) << at;
      }
    }
  }
}

TEST_P(ProgramCounts, PairsOffloadChecksEverySixteenSweeps) {
  if (!kOpenAcc) GTEST_SKIP() << "pairs-offload is not built in this tree: its compiler has no OpenACC";
  for (const int n : kLengths) {
    for (auto& [name, data] : fixtures(n)) {
      Array slow = data;
      // The array is first in order after sweep s (counted from 0); sweep -1 means from the start.
      const int s = textbookPairSort(slow.data(), n) - 2;
      const long long lastSweep = s <= 0 ? 0 : (s + kCheckPeriod - 1) / kCheckPeriod * kCheckPeriod;
      const long long sweeps = lastSweep + 1, checks = lastSweep / kCheckPeriod + 1;
      EXPECT_EQ(counted("pairs-offload", n, data, target()), (Counts{{"sweeps", sweeps},
                                                                     {"order_checks", checks},
                                                                     {"check_comparisons", checks * (n - 1)},
                                                                     {"kernel_launches", 2 * sweeps + checks},
                                                                     {"compare_exchanges", sweeps * (n / 2 + (n - 1) / 2)}}))
          << where(name, n);
    }
  }
}

TEST_P(ProgramCounts, PairsOffloadSeesDisorderAtEitherEnd) {
  // After sweep 0 the only pair out of order is (0, 1), or the last one: the odd phase moved the
  // value there. Either way the first check must see it and the second end the sort.
  if (!kOpenAcc) GTEST_SKIP() << "pairs-offload is not built in this tree: its compiler has no OpenACC";
  Array front = {2, 5, 1}, back(97, 0);
  for (int v = 6; front.size() < 101; ++v) front.push_back(static_cast<Element>(v));
  for (const Element v : {9, 1, 5, 10}) back.push_back(v);
  for (const Array& a : {front, back}) {
    const Counts got = counted("pairs-offload", 101, a, target());
    EXPECT_EQ(got.at("order_checks"), 2);
    EXPECT_EQ(got.at("sweeps"), kCheckPeriod + 1);
  }
}

SORTSUITE_ON_EVERY_TARGET(ProgramCounts);
