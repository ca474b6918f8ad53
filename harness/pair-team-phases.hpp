// The phases of the threaded pair sorts for one kernel target: each phase is one OpenMP parallel
// region around a static worksharing loop over the pairs, compiled for the target's instruction set.
#pragma once

#include <cstdint>

#include "element.hpp"

#ifndef SORTSUITE_TARGET
#error "pair-team-phases.hpp belongs to a kernel target: include it from team-phases-target.cpp only"
#endif

namespace SORTSUITE_TARGET {

#include "pair-exchange.hpp"

// One phase over the pairs (p[2k], p[2k+1]), k < pairs, on a thread team; every thread that
// exchanged in its block stores 1 into *flag once, with a relaxed atomic store.
inline void sharedFlagPhase(Element* p, int pairs, std::int8_t* flag) {
#pragma omp parallel default(none) shared(p, pairs, flag)
  {
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    if (changed != 0) {
#pragma omp atomic write relaxed
      *flag = 1;
    }
  }
}

// One phase on a thread team whose private flags start at -128, become 1 when the thread's block
// exchanged and fold into `flag` by maximum, once per thread (empty blocks included). The
// reduction sits on the region around the static loop so that a block is the same vectorized
// loop as in the shared-flag phase; on the loop itself the compiler mixes the 8-bit flag into
// every vector step, which makes a block about 1.6 times slower.
inline void reductionPhase(Element* p, int pairs, std::int8_t& flag) {
#pragma omp parallel default(none) shared(p, pairs) reduction(max : flag)
  {
    std::uint32_t changed = 0;
#pragma omp for schedule(static) nowait
    for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
    if (changed != 0) flag = 1;
  }
}

}  // namespace SORTSUITE_TARGET
