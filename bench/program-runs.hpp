// What the benchmarks take from the programs themselves: each program's object is linked in under a
// prefix of its own (sortsuite_program_object in programs/CMakeLists.txt), so a benchmark times the
// program's own sort, and its counts on the suite's data come from its instrumented build
// (bin/instrumented/, beside the benchmarks), so they are that code's counts too.
#pragma once

#include <string_view>

#include "instrumented-builds.hpp"

// The count `name` that program's instrumented build in `folder` (beside the benchmark) makes on
// the suite's data, or -1 when it cannot be run or has no such count.
inline long long programCount(std::string_view program, const char* name, std::string_view folder = "instrumented") {
  const auto counts = instrumentedCounts(program, folder);
  if (!counts) return -1;
  const auto found = counts->find(name);
  return found == counts->end() ? -1 : found->second;
}
