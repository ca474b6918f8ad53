// time-split's threaded phases for one kernel target, compiled once per target with the options of
// the programs' phases (team-phases-target.cpp): the same region, loop and pair kernel, timestamped.
#include <omp.h>
#include <sched.h>

#include <cstdint>

#include "time-split-phases.hpp"

namespace SORTSUITE_TARGET {

#include "pair-exchange.hpp"

// Writes thread t's stamps of the region, one line per thread and region.
inline void record(RegionStamps at, std::int64_t entry, std::int64_t computed, std::int64_t end) {
  const int t = omp_get_thread_num();
  at.stamps[t][at.region] = {entry, static_cast<std::uint32_t>(computed - entry), static_cast<std::uint32_t>(end - computed)};
  at.cpus[t][at.region] = static_cast<std::uint16_t>(sched_getcpu());
}

// sharedFlagPhase of pair-team-phases.hpp with the thread's three stamps.
void timedSharedFlagPhase(Element* p, int pairs, std::int8_t* flag, RegionStamps at) {
#pragma omp parallel default(none) shared(p, pairs, flag, at)
  {
    const std::int64_t entry = monotonicNs();
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    const std::int64_t computed = monotonicNs();
    if (changed != 0) {
#pragma omp atomic write relaxed
      *flag = 1;
    }
    record(at, entry, computed, monotonicNs());
  }
}

// reductionPhase of pair-team-phases.hpp with the fold that reduction(max : flag) generates written
// out, so that it can be timed: a private copy from -128, then one compare-and-swap loop per thread
// that stores the maximum, also when that leaves the flag as it was (GCC's fold does not skip it).
void timedReductionPhase(Element* p, int pairs, std::int8_t& flag, RegionStamps at) {
#pragma omp parallel default(none) shared(p, pairs, flag, at)
  {
    const std::int64_t entry = monotonicNs();
    std::int8_t mine = -128;
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    if (changed != 0) mine = 1;
    const std::int64_t computed = monotonicNs();
    std::int8_t seen = __atomic_load_n(&flag, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&flag, &seen, seen > mine ? seen : mine, false, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
    record(at, entry, computed, monotonicNs());
  }
}

extern const TimedPhaseTable timedPhases;
const TimedPhaseTable timedPhases = {timedSharedFlagPhase, timedReductionPhase};

}  // namespace SORTSUITE_TARGET
