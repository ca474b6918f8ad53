// Where the tools find the programs' instrumented builds (instrument/): the folder `instrumented`
// beside the tool's own executable.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

// The path of program's instrumented build, or "" when the tool cannot tell where it lies.
inline std::string instrumentedBuild(std::string_view program) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  return path.append("instrumented/").append(program);
}
