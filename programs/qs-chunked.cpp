// qs-chunked: qsort over N elements (SORTSUITE_N_LARGE, 10,000,000 by default) in two stages: eight
// chunks sorted at once on an OpenMP thread team, then one qsort of the whole array of eight sorted
// runs.
#include <cstdint>
#include <cstdlib>

#include "compar.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kLargeN;
Element A[N];

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

int main() {
  createArray();
  // When N is not a multiple of the chunk count, the last N % kChunks elements belong to no chunk;
  // the whole-array call below sorts them with the rest.
  std::int32_t chunkLength = N / kChunks;
#pragma omp parallel for default(none) shared(A, chunkLength) schedule(static)
  for (int c = 0; c < kChunks; ++c) std::qsort(A + c * chunkLength, chunkLength, sizeof(Element), compar);
  std::qsort(A, N, sizeof(Element), compar);
  return printSampleLine(A, N);
}
