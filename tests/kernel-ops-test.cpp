// The figures of each serial kernel's hot loop that floor-probe's bounds take (kernel-ops.hpp, read
// from this build's kernel objects by tools/kernel-ops.py) against what each target's kernels are
// made to do: every compare-exchange one lane of a minimum and a maximum, whole steps per loop, the
// bubble walk two lane shifts a step for all its registers together, the wavefronts no lane move and
// (with three-operand code) hardly a register copy. A kernel rewritten past these fails here.
#include <gtest/gtest.h>

#include <string>

#include "every-target.hpp"
#include "kernel-ops.hpp"
#include "kernel-targets.hpp"
#include "probe-targets.hpp"

namespace {

class KernelOpsTest : public EveryTarget {};

const KernelOps* opsOf(const std::string& target, const std::string& kernel) {
  for (const KernelOps* ops = kKernelOps; ops->target != nullptr; ++ops)
    if (target == ops->target && kernel == ops->kernel) return ops;
  return nullptr;
}

TEST_P(KernelOpsTest, HotLoopsMakeWholeStepsOfTheirMethod) {
  const KernelTable& k = activeKernels();
  const ProbeTable& probes = activeProbes();
  const std::string target = kernelTargetName(GetParam());
#if !defined(__x86_64__)
  GTEST_SKIP() << "kernel-ops.py reads x86-64 code only";
#endif
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' checks change the hot loops; their instructions are the release builds'";
#endif
  if (probes.vectorBytes == 0) GTEST_SKIP() << "the scalar target has no vector kernels";
  const int lanes = probes.vectorBytes / 2;
  for (const char* kernel : {"bubble_fixed", "bubble_flagged", "bubble_scan", "lane_walk", "tile_pass"}) {
    SCOPED_TRACE(kernel);
    const KernelOps* ops = opsOf(target, kernel);
    ASSERT_NE(ops, nullptr);
    EXPECT_DOUBLE_EQ(ops->minmax, 2.0 / lanes);
    if (std::string(kernel).rfind("bubble", 0) == 0) {
      const double steps = ops->perIteration / k.bubbleBatch;
      EXPECT_EQ(steps, static_cast<int>(steps));
      // Two lane shifts a step whatever the registers (the first register's input and the written
      // values), each two byte shifts where SSE2 has no byte shuffle; with two groups the head's insert
      // every step and the store's extract every eight.
      const double shift = target == "sse2" ? 2 : 1, groups = probes.vectorBytes == 32 ? 1 + 1.0 / 8 : 0;
      EXPECT_LE(ops->shuffle * k.bubbleBatch, 2 * shift + groups) << "lane moves per step";
    } else {
      const double steps = ops->perIteration / (8.0 * lanes);
      EXPECT_EQ(steps, static_cast<int>(steps));
      EXPECT_EQ(ops->shuffle, 0.0);
      // The window's rows stay in their registers (a ring, not a shift by two rows a step, which
      // cost seven copies a step); with three-operand code (the 32-byte targets) no copy is needed
      // beyond what the register allocator adds here and there. SSE's two-operand minimum and
      // maximum need a copy of one operand per phase.
      if (probes.vectorBytes == 32) {
        EXPECT_LT(ops->copy * 8 * lanes, 2.0) << "register copies per step";
      }
    }
  }
}

SORTSUITE_ON_EVERY_TARGET(KernelOpsTest);

}  // namespace
