// The threaded sorts' phases of the target that kernel-dispatch.cpp chose.
#include "kernel-targets.hpp"

#define SORTSUITE_DECLARE(ns, name, runs) \
  namespace ns {                          \
  extern const TeamPhaseTable teamPhases; \
  }
SORTSUITE_KERNEL_TARGETS(SORTSUITE_DECLARE)
#undef SORTSUITE_DECLARE

namespace {

#define SORTSUITE_TEAM_ENTRY(ns, name, runs) &ns::teamPhases,
const TeamPhaseTable* const kTeamPhases[] = {SORTSUITE_KERNEL_TARGETS(SORTSUITE_TEAM_ENTRY)};
#undef SORTSUITE_TEAM_ENTRY

}  // namespace

const TeamPhaseTable& activeTeamPhases() { return *kTeamPhases[activeKernelTarget()]; }
