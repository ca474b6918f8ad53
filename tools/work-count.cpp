// work-count: the work each program's method does on the suite's data, for the runner's table.
// It runs the programs' own kernels on the same fill and counts what the method consists of.
// Usage: work-count [PROGRAM...]   (every program of the table when none is named); prints one JSON object.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <omp.h>
#include <openacc.h>

#include "bubble-kernels.hpp"
#include "compar.hpp"
#include "fill.hpp"
#include "order.hpp"
#include "pair-kernels.hpp"
#include "pair-sort-offload.hpp"
#include "pair-sort-threads.hpp"
#include "program-table.hpp"
#include "suite-programs.hpp"

// What one program did; -1 marks a count that its method does not have.
struct Work {
  long long passes = -1;
  long long sweeps = -1;
  long long orderChecks = -1;        // order tests run (scans, check kernels)
  long long checkComparisons = -1;   // adjacent pairs those tests read
  long long parallelRegions = -1;
  long long kernelLaunches = -1;
  long long compareExchanges = -1;
  long long exchanges = -1;          // compare-exchanges that swapped
  long long comparatorCalls = -1;
  long long chunkComparatorCalls = -1;  // those of qs-chunked's chunk sorts, before the whole-array call
};

// The program's data: n elements filled as the programs fill them, from the generator's start state.
std::vector<Element> suiteData(int n) {
  std::vector<Element> a(n);
  std::srand(1);
  fillArray(a.data(), n);
  return a;
}

// The number of pairs i < j with a[i] > a[j]; every swap of an adjacent pair out of order removes
// exactly one, so this is the number of exchanges any of the adjacent-exchange sorts makes.
long long inversions(std::vector<Element> a) {
  std::vector<Element> merged(a.size());
  long long count = 0;
  for (std::size_t width = 1; width < a.size(); width *= 2) {
    for (std::size_t lo = 0; lo < a.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, a.size()), hi = std::min(lo + 2 * width, a.size());
      std::size_t i = lo, j = mid, out = lo;
      while (i < mid && j < hi) {
        if (a[j] < a[i]) {
          count += static_cast<long long>(mid - i);
          merged[out++] = a[j++];
        } else {
          merged[out++] = a[i++];
        }
      }
      while (i < mid) merged[out++] = a[i++];
      while (j < hi) merged[out++] = a[j++];
    }
    a.swap(merged);
  }
  return count;
}

// Fails loudly when a kernel left its array out of order: the counts would describe a wrong sort.
void requireSorted(const std::vector<Element>& a, const char* program) {
  if (!isNonDecreasing(a.data(), static_cast<int>(a.size()))) {
    std::fprintf(stderr, "work-count: %s left the array out of order\n", program);
    std::exit(1);
  }
}

long long comparatorCalls = 0;

// compar with a count of its calls; qsort calls it from one thread at a time here.
int countingCompar(const void* first, const void* second) {
  ++comparatorCalls;
  return compar(first, second);
}

// What a program's method adds to its work frame: it sorts `a` of n elements and records what only
// it counts (its passes or sweeps and, where it has them, its checks, regions and launches).
using Method = void (*)(Element* a, int n, Work& w);

// bubble-scan's sort, its scans counted with the adjacent pairs each read.
void scanPasses(Element* a, int n, Work& w) {
  const ScanCounts made = bubbleSortScan(a, n);
  w.passes = made.passes;
  w.orderChecks = made.passes;
  w.checkComparisons = made.comparisons;
}

// pairs-offload's sort on the host device: two launches per sweep, one per check.
void offloadSweeps(Element* a, int n, Work& w) {
  const OffloadCounts made = pairSortOffload(a, n);
  w.sweeps = made.sweeps;
  w.orderChecks = made.checks;
  w.checkComparisons = static_cast<long long>(made.checks) * (n - 1);
  w.kernelLaunches = 2LL * made.sweeps + made.checks;
}

// qs-chunked's chunk sorts, one after another: they are disjoint, so each chunk's qsort makes the
// same calls as on a team.
void chunkQsorts(Element* a, int n, Work& w) {
  const int chunk = n / kChunks;
  for (int c = 0; c < kChunks; ++c) std::qsort(a + c * chunk, chunk, sizeof(Element), countingCompar);
  w.parallelRegions = 1;
  w.chunkComparatorCalls = comparatorCalls;
}

// Each method's own part, by program; a program of the table whose work is not "none" needs one.
constexpr struct {
  std::string_view program;
  Method method;
} kMethods[] = {
    {"bubble-fixed", [](Element* a, int n, Work& w) { w.passes = bubbleSortFixed(a, n); }},
    {"bubble-flagged", [](Element* a, int n, Work& w) { w.passes = bubbleSortFlagged(a, n); }},
    {"bubble-scan", scanPasses},
    {"pairs-serial", [](Element* a, int n, Work& w) { w.sweeps = pairSortSerial(a, n); }},
    {"pairs-shared",
     [](Element* a, int n, Work& w) {
       w.sweeps = pairSortShared(a, n);
       w.parallelRegions = 2 * w.sweeps;
     }},
    {"pairs-reduction",
     [](Element* a, int n, Work& w) {
       w.sweeps = pairSortReduction(a, n);
       w.parallelRegions = 2 * w.sweeps;
     }},
    {"pairs-offload", offloadSweeps},
    {"qs-serial", [](Element*, int, Work&) {}},
    {"qs-chunked", chunkQsorts},
};

// The method of `program`, or nullptr.
constexpr Method methodOf(std::string_view program) {
  for (const auto& m : kMethods)
    if (m.program == program) return m.method;
  return nullptr;
}

constexpr bool everyCountedProgramHasAMethod() {
  for (const ProgramRow& row : kProgramTable)
    if (row.work != "none" && methodOf(row.name) == nullptr) return false;
  return true;
}
static_assert(everyCountedProgramHasAMethod(), "a program of programs/programs.json has no work model here");

// The work of `program` in the frame of its unit: the method on the suite's data, the array left in
// order, and what follows from the unit's count. Passes and sweeps compare-exchange every adjacent
// pair once (a sweep in its two phases) and make `swaps` exchanges in all; comparator calls are
// those of the method's qsorts and one whole-array qsort after them.
Work countWork(const char* program, const ProgramRow& row, long long swaps) {
  Work w;
  if (row.work == "none") return w;
  const int n = row.large ? kLargeN : kSmallN;
  std::vector<Element> a = suiteData(n);
  comparatorCalls = 0;
  methodOf(row.name)(a.data(), n, w);
  if (row.work == "comparator_calls") {
    std::qsort(a.data(), n, sizeof(Element), countingCompar);
    w.comparatorCalls = comparatorCalls;
  }
  requireSorted(a, program);
  if (row.work == "passes") w.compareExchanges = w.passes * (n - 1);
  if (row.work == "sweeps") w.compareExchanges = w.sweeps * (evenPairs(n) + oddPairs(n));
  if (row.work != "comparator_calls") w.exchanges = swaps;
  return w;
}

// Prints "name": value for the counts the method has.
void printWork(const char* program, const Work& w, bool last) {
  const struct {
    const char* key;
    long long value;
  } fields[] = {{"passes", w.passes},
                {"sweeps", w.sweeps},
                {"order_checks", w.orderChecks},
                {"check_comparisons", w.checkComparisons},
                {"parallel_regions", w.parallelRegions},
                {"kernel_launches", w.kernelLaunches},
                {"compare_exchanges", w.compareExchanges},
                {"exchanges", w.exchanges},
                {"comparator_calls", w.comparatorCalls},
                {"chunk_comparator_calls", w.chunkComparatorCalls}};
  std::printf("    \"%s\": {", program);
  const char* separator = "";
  for (const auto& field : fields) {
    if (field.value < 0) continue;
    std::printf("%s\"%s\": %lld", separator, field.key, field.value);
    separator = ", ";
  }
  std::printf("}%s\n", last ? "" : ",");
}

int main(int argc, char** argv) {
  std::vector<const char*> chosen(argv + 1, argv + argc);
  if (chosen.empty())
    for (const ProgramRow& row : kProgramTable) chosen.push_back(row.name.data());
  for (const char* program : chosen) {
    if (findProgram(program) == nullptr) {
      std::fprintf(stderr, "work-count: unknown program '%s'\n", program);
      return 2;
    }
  }
  // The counts do not depend on the team size; one thread keeps the count cheap on a busy machine.
  omp_set_num_threads(1);
  // This tool's OpenACC kernels are built without a device image, so they run on the host only;
  // left to itself the runtime would take a GPU where there is one, and find no kernel to launch.
  acc_set_device_type(acc_device_host);
  long long swaps[2] = {-1, -1};  // the exchanges on the data of length N and N_LARGE, once counted
  std::printf("{\n  \"n_small\": %d,\n  \"n_large\": %d,\n  \"chunks\": %d,\n  \"programs\": {\n", kSmallN, kLargeN,
              kChunks);
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const char* program = chosen[k];
    const ProgramRow& row = *findProgram(program);
    long long& exchanges = swaps[row.large];
    if ((row.work == "passes" || row.work == "sweeps") && exchanges < 0)
      exchanges = inversions(suiteData(row.large ? kLargeN : kSmallN));
    printWork(program, countWork(program, row, exchanges), k + 1 == chosen.size());
    std::fflush(stdout);
  }
  std::printf("  }\n}\n");
  return 0;
}
