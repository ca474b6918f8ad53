// Kernel tests that run once per compiled kernel target: each case switches the process to its
// target first, and reports itself skipped on a CPU that cannot execute that target.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kernel-targets.hpp"

class EveryTarget : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!cpuRunsKernelTarget(GetParam()))
      GTEST_SKIP() << "this CPU does not execute the " << kernelTargetName(GetParam()) << " kernels";
    useKernelTarget(GetParam());
  }
  void TearDown() override { useKernelTarget(-1); }
};

// The target's name as a test name: letters and digits only ("sse4.1" becomes "sse41").
inline std::string targetTestName(const testing::TestParamInfo<int>& info) {
  std::string name;
  for (const char c : std::string(kernelTargetName(info.param)))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

// Runs the TEST_P cases of `suite`, a class derived from EveryTarget, on every compiled target.
#define SORTSUITE_ON_EVERY_TARGET(suite) \
  INSTANTIATE_TEST_SUITE_P(Targets, suite, testing::Range(0, kernelTargetCount()), targetTestName)
