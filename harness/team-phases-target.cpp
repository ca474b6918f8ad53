// The threaded sorts' phases of one target, compiled like kernel-target.cpp once per target, with
// OpenMP; only the programs with thread teams link them.
#include "kernel-targets.hpp"
#include "pair-team-phases.hpp"

namespace SORTSUITE_TARGET {

extern const TeamPhaseTable teamPhases;
const TeamPhaseTable teamPhases = {sharedFlagPhase, reductionPhase};

}  // namespace SORTSUITE_TARGET
