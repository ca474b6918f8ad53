// time-split: where a program's time goes. It runs the program's instrumented build (its own source
// with its kernel and runtime calls stamped, instrument/), which prints the program's line on
// standard output and writes the split of main's time into parts as one JSON object to FILE.
// Usage: time-split PROGRAM --json FILE [--per-region]
//   --per-region adds each parallel region's split to the JSON (one row per region).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "instrumented-builds.hpp"
#include "program-table.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: time-split PROGRAM --json FILE [--per-region]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = nullptr;
  const char* jsonPath = nullptr;
  bool perRegion = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--json") == 0 && k + 1 < argc) {
      jsonPath = argv[++k];
    } else if (std::strcmp(argv[k], "--per-region") == 0) {
      perRegion = true;
    } else if (argv[k][0] != '-' && program == nullptr) {
      program = argv[k];
    } else {
      return usage();
    }
  }
  if (program == nullptr || jsonPath == nullptr || jsonPath[0] == '\0') return usage();
  if (findProgram(program) == nullptr) {
    std::fprintf(stderr, "time-split: unknown program '%s'\n", program);
    return 2;
  }
  std::string build = instrumentedBuild(program);
  char json[] = "--json", region[] = "--per-region";
  char* args[] = {build.data(), json, const_cast<char*>(jsonPath), perRegion ? region : nullptr, nullptr};
  execv(build.c_str(), args);
  std::fprintf(stderr, "time-split: cannot run %s: %s\n", build.c_str(), std::strerror(errno));
  return 2;
}
