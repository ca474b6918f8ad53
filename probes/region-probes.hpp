// EPCC-style timings of what a threaded pair sort's parallel region costs besides its kernel: an
// empty region, a region whose threads each store 1 into a shared 8-bit flag, and one whose
// threads each fold a private copy into it by the max-reduction. Given the sorts' array, the flag
// regions also move what the sorts' phases must: each thread rewrites the first and the last pair
// of its static block, the phases alternating from region to region, so that the cache lines at
// the block edges, which neighbouring threads write in turn, travel as in the sorts. The floor probe
// and pairs-bench both take these; the flag regions' directives are held to the programs' own.
#pragma once

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "block-split.hpp"
#include "element.hpp"
#include "probe-time.hpp"

enum class RegionProbe { kEmpty, kFlagStore, kReductionFold };

// The array whose block edges the flag regions move: n elements on a 64-byte boundary, as the
// sorts' static arrays lie; none when n is 0.
class EdgeArray {
 public:
  explicit EdgeArray(int n) : n_(n), a_(n > 0 ? new (std::align_val_t{64}) Element[n]() : nullptr) {}
  ~EdgeArray() { operator delete[](a_, std::align_val_t{64}); }
  EdgeArray(const EdgeArray&) = delete;
  EdgeArray& operator=(const EdgeArray&) = delete;
  Element* data() const { return a_; }
  int size() const { return n_; }

 private:
  int n_;
  Element* a_;
};

// Compare-exchanges the first and the last pair of the calling thread's static block of the phase
// of region r over a[0..n) (even regions the even phase, odd ones the odd), through volatile
// accesses, so that the lines are written as the phase kernel writes them.
inline void rewriteBlockEdges(Element* a, int n, int r) {
  if (a == nullptr) return;
  const int phase = r % 2, pairs = phase == 0 ? n / 2 : (n - 1) / 2;
  const Block b = staticBlock(pairs, omp_get_num_threads(), omp_get_thread_num());
  if (b.count == 0) return;
  for (volatile Element* p : {a + phase + 2 * b.first, a + phase + 2 * (b.first + b.count - 1)}) {
    const Element x = p[0], y = p[1];
    p[0] = x < y ? x : y;
    p[1] = x < y ? y : x;
  }
}

// Runs `count` regions of `kind` at the current team size; the flag has a cache line of its own,
// as in the sorts; `edges` (possibly empty) is the array whose block edges the flag regions move.
template <RegionProbe kind>
void runRegions(int count, std::int8_t& flag, const EdgeArray& edges) {
  Element* a = edges.data();
  const int n = edges.size();
  for (int r = 0; r < count; ++r) {
    if constexpr (kind == RegionProbe::kEmpty) {
#pragma omp parallel
      asm volatile("" ::: "memory");
    } else if constexpr (kind == RegionProbe::kFlagStore) {
      // pairs-shared's region (tests/check-constructs.py)
#pragma omp parallel default(none) shared(flag, a, n, r)
      {
        rewriteBlockEdges(a, n, r);
#pragma omp atomic write relaxed
        flag = 1;
      }
    } else {
      flag = 0;
      // pairs-reduction's region (tests/check-constructs.py)
#pragma omp parallel default(none) shared(a, n, r) reduction(max : flag)
      {
        rewriteBlockEdges(a, n, r);
        flag = 1;
      }
    }
  }
}

// Seconds of one region of `kind` at the current team size, the flag regions moving the block
// edges of an array of `edgeLength` elements (none when 0): one region that starts the team (its
// threads' creation is no region's cost), a warm-up of up to `regions` regions, then `samples`
// samples of `regions` regions each. Where the warm-up shows that the samples would take more than
// `budgetS` (a machine so busy that every join waits for a descheduled thread), they take fewer
// regions each, at least one, so that the probe ends in about that time; the result says so, as
// such a probe timed the waits and not the regions.
template <RegionProbe kind>
ProbeTime probeRegion(int samples, int regions, double budgetS = 1e300, int edgeLength = 0) {
  const EdgeArray edges(edgeLength);
  using Clock = std::chrono::steady_clock;
  struct alignas(64) {
    std::int8_t value;
  } line{0};
  std::int8_t& flag = line.value;
  runRegions<kind>(1, flag, edges);
  const auto warmUp = Clock::now();
  int warmed = 0;
  double warmS = 0;
  while (warmed < regions && warmS <= budgetS / (samples + 1)) {
    runRegions<kind>(1, flag, edges);
    ++warmed;
    warmS = std::chrono::duration<double>(Clock::now() - warmUp).count();
  }
  const double perRegion = warmS / warmed;
  const bool shortened = perRegion * regions * samples > budgetS;
  if (shortened) regions = std::max(1, static_cast<int>(budgetS / (perRegion * samples)));
  std::vector<double> taken;
  for (int s = 0; s < samples; ++s) {
    const auto start = Clock::now();
    runRegions<kind>(regions, flag, edges);
    taken.push_back(std::chrono::duration<double>(Clock::now() - start).count() / regions);
  }
  asm volatile("" : : "r"(flag) : "memory");
  ProbeTime found = summarize(taken);
  found.shortened = shortened;
  return found;
}
