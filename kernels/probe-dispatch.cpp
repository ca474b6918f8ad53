// The probe table of the target that runs: the kernel dispatch's choice (kernel-dispatch.cpp), so
// that a tool, benchmark or test that switches targets switches both halves.
#include "kernel-target-list.hpp"
#include "probe-targets.hpp"

#define SORTSUITE_DECLARE(ns, name, runs) \
  namespace ns {                          \
  extern const ProbeTable probes;         \
  }
SORTSUITE_KERNEL_TARGETS(SORTSUITE_DECLARE)
#undef SORTSUITE_DECLARE

namespace {

#define SORTSUITE_TARGET_ENTRY(ns, name, runs) &ns::probes,
const ProbeTable* const kProbes[] = {SORTSUITE_KERNEL_TARGETS(SORTSUITE_TARGET_ENTRY)};
#undef SORTSUITE_TARGET_ENTRY

}  // namespace

const ProbeTable& activeProbes() { return *kProbes[activeKernelTarget()]; }
