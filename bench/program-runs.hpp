// What the benchmarks take from the programs themselves: each program's object is linked in under a
// prefix of its own (sortsuite_program_object in programs/CMakeLists.txt), so a benchmark times the
// program's own sort, and its counts on the suite's data come from its instrumented build
// (bin/instrumented/, beside the benchmarks), so they are that code's counts too.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instrumented-path.hpp"

// The count `name` that program's instrumented build makes on the suite's data, or -1 when it
// cannot be run or has no such count.
inline long long programCount(const char* program, const char* name) {
  char counts[] = "/tmp/bench-counts-XXXXXX";
  const int fd = mkstemp(counts);
  if (fd < 0) return -1;
  close(fd);
  std::string build = instrumentedBuild(program);
  char option[] = "--counts";
  char* args[] = {build.data(), option, counts, nullptr};
  posix_spawn_file_actions_t quiet;  // the program's line is not the benchmark's output
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = -1;
  if (posix_spawn(&child, build.c_str(), &quiet, nullptr, args, environ) == 0) waitpid(child, &status, 0);
  posix_spawn_file_actions_destroy(&quiet);
  long long found = -1;
  if (std::FILE* f = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::fopen(counts, "r") : nullptr) {
    char key[64];
    long long value = 0;
    while (std::fscanf(f, "%63s %lld", key, &value) == 2)
      if (std::strcmp(key, name) == 0) found = value;
    std::fclose(f);
  }
  unlink(counts);
  return found;
}
