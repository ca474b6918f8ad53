// work-count: the work each program's method does on the suite's data, for the runner's table.
// It runs each program's instrumented build (its own source with its kernel and runtime calls
// counted, instrument/) and adds the exchanges, counted independently as the data's inversions.
// Usage: work-count [PROGRAM...]   (every program of the table when none is named); prints one JSON object.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fill.hpp"
#include "instrumented-builds.hpp"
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

// Runs the instrumented build of `program` for its counts into w; exits when it fails, since the
// counts would describe a wrong sort.
void countWork(const char* program, Work& w) {
  const auto counts = instrumentedCounts(program);
  if (!counts) {
    std::fprintf(stderr, "work-count: %s's instrumented build %s failed\n", program, instrumentedBuild(program).c_str());
    std::exit(1);
  }
  const struct {
    const char* key;
    long long Work::*field;
  } fields[] = {{"passes", &Work::passes},
                {"sweeps", &Work::sweeps},
                {"order_checks", &Work::orderChecks},
                {"check_comparisons", &Work::checkComparisons},
                {"parallel_regions", &Work::parallelRegions},
                {"kernel_launches", &Work::kernelLaunches},
                {"compare_exchanges", &Work::compareExchanges},
                {"comparator_calls", &Work::comparatorCalls},
                {"chunk_comparator_calls", &Work::chunkComparatorCalls}};
  for (const auto& f : fields)
    if (const auto found = counts->find(f.key); found != counts->end()) w.*f.field = found->second;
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
  long long swaps[2] = {-1, -1};  // the exchanges on the data of length N and N_LARGE, once counted
  std::printf("{\n  \"n_small\": %d,\n  \"n_large\": %d,\n  \"chunks\": %d,\n  \"programs\": {\n", kSmallN, kLargeN,
              kChunks);
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const char* program = chosen[k];
    const ProgramRow& row = *findProgram(program);
    long long& exchanges = swaps[row.large];
    if ((row.work == WorkKind::passes || row.work == WorkKind::sweeps) && exchanges < 0)
      exchanges = inversions(suiteData(row.large ? kLargeN : kSmallN));
    Work w;
    if (row.work != WorkKind::none) countWork(program, w);
    if (row.work == WorkKind::passes || row.work == WorkKind::sweeps) w.exchanges = exchanges;
    printWork(program, w, k + 1 == chosen.size());
    std::fflush(stdout);
  }
  std::printf("  }\n}\n");
  return 0;
}
