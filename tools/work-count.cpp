// work-count: the work each program's method does on the suite's data, for the runner's table.
// It runs the programs' own kernels on the same fill and counts what the method consists of.
// Usage: work-count [PROGRAM...]   (all ten when none is named); prints one JSON object.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Bubble programs: every pass compare-exchanges all n-1 adjacent pairs.
Work bubbleWork(const char* program, long long swaps) {
  std::vector<Element> a = suiteData(kSmallN);
  Work w;
  if (std::strcmp(program, "bubble-fixed") == 0) {
    w.passes = bubbleSortFixed(a.data(), kSmallN);
  } else if (std::strcmp(program, "bubble-flagged") == 0) {
    w.passes = bubbleSortFlagged(a.data(), kSmallN);
  } else {
    long long scans = 0, read = 0;
    auto inOrder = [&scans, &read](const Element* p) {
      const int at = firstDisorder(p, kSmallN);
      ++scans;
      read += at < kSmallN ? at : kSmallN - 1;
      return at == kSmallN;
    };
    w.passes = bubbleSortScan(a.data(), kSmallN, inOrder);
    w.orderChecks = scans;
    w.checkComparisons = read;
  }
  requireSorted(a, program);
  w.compareExchanges = w.passes * (kSmallN - 1);
  w.exchanges = swaps;
  return w;
}

// Pair-sort programs: a sweep compare-exchanges every adjacent pair once, in its two phases.
Work pairWork(const char* program, long long swaps) {
  std::vector<Element> a = suiteData(kSmallN);
  Work w;
  if (std::strcmp(program, "pairs-serial") == 0) {
    w.sweeps = pairSortSerial(a.data(), kSmallN);
  } else if (std::strcmp(program, "pairs-shared") == 0) {
    w.sweeps = pairSortShared(a.data(), kSmallN);
    w.parallelRegions = 2 * w.sweeps;
  } else if (std::strcmp(program, "pairs-reduction") == 0) {
    w.sweeps = pairSortReduction(a.data(), kSmallN);
    w.parallelRegions = 2 * w.sweeps;
  } else {
    const OffloadCounts made = pairSortOffload(a.data(), kSmallN);
    w.sweeps = made.sweeps;
    w.orderChecks = made.checks;
    w.checkComparisons = static_cast<long long>(made.checks) * (kSmallN - 1);
    w.kernelLaunches = 2LL * made.sweeps + made.checks;
  }
  requireSorted(a, program);
  w.compareExchanges = w.sweeps * (evenPairs(kSmallN) + oddPairs(kSmallN));
  w.exchanges = swaps;
  return w;
}

long long comparatorCalls = 0;

// compar with a count of its calls; qsort calls it from one thread at a time here.
int countingCompar(const void* first, const void* second) {
  ++comparatorCalls;
  return compar(first, second);
}

// Library-sort programs: qsort's calls of the comparator. The chunks of qs-chunked are sorted one
// after another here; they are disjoint, so each chunk's qsort makes the same calls as on a team.
Work librarySortWork(const char* program) {
  std::vector<Element> a = suiteData(kLargeN);
  Work w;
  comparatorCalls = 0;
  if (std::strcmp(program, "qs-chunked") == 0) {
    const int chunk = kLargeN / kChunks;
    for (int c = 0; c < kChunks; ++c) std::qsort(a.data() + c * chunk, chunk, sizeof(Element), countingCompar);
    w.parallelRegions = 1;
    w.chunkComparatorCalls = comparatorCalls;
  }
  std::qsort(a.data(), kLargeN, sizeof(Element), countingCompar);
  requireSorted(a, program);
  w.comparatorCalls = comparatorCalls;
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
  static const char* const all[] = {SORTSUITE_PROGRAM_NAMES};  // the build's program list
  std::vector<const char*> chosen(argv + 1, argv + argc);
  if (chosen.empty()) chosen.assign(std::begin(all), std::end(all));
  for (const char* program : chosen) {
    if (std::none_of(std::begin(all), std::end(all), [program](const char* p) { return std::strcmp(p, program) == 0; })) {
      std::fprintf(stderr, "work-count: unknown program '%s'\n", program);
      return 2;
    }
  }
  // The counts do not depend on the team size; one thread keeps the count cheap on a busy machine.
  omp_set_num_threads(1);
  // This tool's OpenACC kernels are built without a device image, so they run on the host only;
  // left to itself the runtime would take a GPU where there is one, and find no kernel to launch.
  acc_set_device_type(acc_device_host);
  long long swaps = -1;
  std::printf("{\n  \"n_small\": %d,\n  \"n_large\": %d,\n  \"chunks\": %d,\n  \"programs\": {\n", kSmallN, kLargeN,
              kChunks);
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const char* program = chosen[k];
    Work w;
    if (std::strncmp(program, "bubble-", 7) == 0 || std::strncmp(program, "pairs-", 6) == 0) {
      if (swaps < 0) swaps = inversions(suiteData(kSmallN));
      w = program[0] == 'b' ? bubbleWork(program, swaps) : pairWork(program, swaps);
    } else if (std::strncmp(program, "qs-", 3) == 0) {
      w = librarySortWork(program);
    }
    printWork(program, w, k + 1 == chosen.size());
    std::fflush(stdout);
  }
  std::printf("  }\n}\n");
  return 0;
}
