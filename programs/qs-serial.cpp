// qs-serial: the C library's qsort over N elements (SORTSUITE_N_LARGE, 10,000,000 by default) in
// one call.
#include <cstdlib>

#include "compar.hpp"
#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"

constexpr int N = kLargeN;
Element A[N];

// Fills A from the unseeded generator.
void createArray() { fillArray(A, N); }

// Writes all of A; kept for looking at a run by hand, main does not call it.
void PrintResults() { printAll(A, N); }

int main() {
  createArray();
  std::qsort(A, N, sizeof(Element), compar);
  return printSampleLine(A, N);
}
