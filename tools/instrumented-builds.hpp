// The programs' instrumented builds (instrument/) as the tools and the benchmarks run them: where
// they lie (a folder beside the caller's own executable) and the counts that one writes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The path of program's instrumented build in `folder` beside the calling executable, or "" when
// the caller cannot tell where it lies.
inline std::string instrumentedBuild(std::string_view program, std::string_view folder = "instrumented") {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  return path.append(folder).append("/").append(program);
}

// The counts by name that program's instrumented build in `folder` makes on the suite's data (its
// --counts file, whose lines are "name value"), its own output discarded; none when it cannot be
// run or does not exit with 0, as its counts would then describe a sort that went wrong.
inline std::optional<std::map<std::string, long long>> instrumentedCounts(std::string_view program,
                                                                          std::string_view folder = "instrumented") {
  char counts[] = "/tmp/instrumented-counts-XXXXXX";
  const int fd = mkstemp(counts);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::string build = instrumentedBuild(program, folder);
  char option[] = "--counts";
  char* args[] = {build.data(), option, counts, nullptr};
  posix_spawn_file_actions_t quiet;  // the program's line is not the caller's output
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  const int spawned = posix_spawn(&child, build.c_str(), &quiet, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&quiet);
  std::optional<std::map<std::string, long long>> found;
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (std::FILE* in = std::fopen(counts, "r")) {
      found.emplace();
      char name[64];
      long long value = 0;
      while (std::fscanf(in, "%63s %lld", name, &value) == 2) (*found)[name] = value;
      std::fclose(in);
    }
  }
  unlink(counts);
  return found;
}
