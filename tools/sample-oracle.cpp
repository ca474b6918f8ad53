// sample-oracle: prints the line that a program of the suite must print, computed without the
// suite's kernels: the same fill by rand(), std::sort, and the eight sample indices.
// Usage: sample-oracle N sorted|raw
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "sorted") != 0 && std::strcmp(argv[2], "raw") != 0)) {
    std::fprintf(stderr, "usage: sample-oracle N sorted|raw\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n < 2 || n > SORTSUITE_MAX_N) {
    std::fprintf(stderr, "sample-oracle: N must be between 2 and %ld\n", static_cast<long>(SORTSUITE_MAX_N));
    return 2;
  }
  std::vector<std::uint16_t> data(n);
  for (auto& v : data) v = static_cast<std::uint16_t>(std::rand() % 65536);
  if (argv[2][0] == 's') std::sort(data.begin(), data.end());
  const long at[8] = {0, 1, n / 4, n / 3, n / 2, 2 * n / 3, 3 * n / 4, n - 1};
  for (int k = 0; k < 8; ++k) std::printf(k < 7 ? "%u " : "%u\n", static_cast<unsigned>(data[at[k]]));
  return 0;
}
