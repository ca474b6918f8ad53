// The one line every program prints, and the dump that programs carry for debugging by hand.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "element.hpp"

// Prints the eight sample values of a[0..n) by two formatted calls, flushed once; returns the exit status for main:
// 0, or 1 after a message on standard error when standard output could not take the line.
inline int printSampleLine(const Element* a, int n) {
  const auto at = sampleIndices(n);
  std::printf("%hu %hu %hu %hu ", a[at[0]], a[at[1]], a[at[2]], a[at[3]]);
  std::printf("%hu %hu %hu %hu\n", a[at[4]], a[at[5]], a[at[6]], a[at[7]]);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cannot write the sample line: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Writes all of a[0..n) as "%hu " each, then a newline.
inline void printAll(const Element* a, int n) {
  for (int i = 0; i < n; ++i) std::printf("%hu ", a[i]);
  std::putchar('\n');
}
