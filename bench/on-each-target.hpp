// Benchmarks registered once per kernel target that this CPU executes, as name/target: each run
// switches to its target first and back to the CPU's choice after.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "kernel-targets.hpp"

// Registers `name`/target running `bench` on each target the CPU executes and, when `has` is given,
// for which it is true with that target chosen; `setup` sets each one's arguments and unit.
inline void onEachTarget(const std::string& name, void (*bench)(benchmark::State&),
                         void (*setup)(benchmark::internal::Benchmark*), bool (*has)() = nullptr) {
  for (int t = 0; t < kernelTargetCount(); ++t) {
    if (!cpuRunsKernelTarget(t)) continue;
    useKernelTarget(t);
    const bool wanted = has == nullptr || has();
    useKernelTarget(-1);
    if (!wanted) continue;
    setup(benchmark::RegisterBenchmark((name + "/" + kernelTargetName(t)).c_str(), [bench, t](benchmark::State& s) {
      useKernelTarget(t);
      bench(s);
      useKernelTarget(-1);
    }));
  }
}
