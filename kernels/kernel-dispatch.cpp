// The choice of the kernel target: the first compiled target that this CPU executes, made once
// when the process starts, and the switch that tests and benchmarks use.
#include "kernel-target-list.hpp"
#include "kernel-targets.hpp"

#define SORTSUITE_DECLARE(ns, name, runs) \
  namespace ns {                          \
  extern const KernelTable kernels;       \
  }
SORTSUITE_KERNEL_TARGETS(SORTSUITE_DECLARE)
#undef SORTSUITE_DECLARE

namespace {

struct Target {
  const char* name;
  const KernelTable* kernels;
  bool (*runs)();
};

#define SORTSUITE_TARGET_ENTRY(ns, name, runs) {name, &ns::kernels, [] { return static_cast<bool>(runs); }},
const Target kTargets[] = {SORTSUITE_KERNEL_TARGETS(SORTSUITE_TARGET_ENTRY)};
#undef SORTSUITE_TARGET_ENTRY
constexpr int kTargetCount = sizeof kTargets / sizeof kTargets[0];

// The first target this CPU executes; the scalar one at the end always qualifies.
int bestTarget() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // __builtin_cpu_supports may run before the library's own initializer
#endif
  int t = 0;
  while (!kTargets[t].runs()) ++t;
  return t;
}

const int kBest = bestTarget();
int chosen = kBest;

}  // namespace

int kernelTargetCount() { return kTargetCount; }
const char* kernelTargetName(int target) { return kTargets[target].name; }
bool cpuRunsKernelTarget(int target) { return kTargets[target].runs(); }
int activeKernelTarget() { return chosen; }
const KernelTable& activeKernels() { return *kTargets[chosen].kernels; }
void useKernelTarget(int target) { chosen = target < 0 ? kBest : target; }
