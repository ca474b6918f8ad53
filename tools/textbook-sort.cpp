// textbook-sort: one of the programs' methods by its textbook loop (reference/textbook.hpp), on the
// programs' data in an array like theirs, so that a simulator can count it beside the program.
// Usage: textbook-sort bubble-fixed|bubble-shortened|bubble-flagged|bubble-scan|pairs; prints the sample line.
#include <cstdio>
#include <cstring>

#include "fill.hpp"
#include "sample-line.hpp"
#include "suite-programs.hpp"
#include "textbook.hpp"

constexpr int N = kSmallN;
Element A[N];

// Sorts A by the textbook loop of `method`; false when the method is not one of the five.
bool textbookSort(const char* method) {
  if (std::strcmp(method, "bubble-fixed") == 0) {
    textbookSortFixed(A, N);
  } else if (std::strcmp(method, "bubble-shortened") == 0) {
    textbookSortShortened(A, N);
  } else if (std::strcmp(method, "bubble-flagged") == 0) {
    textbookSortFlagged(A, N);
  } else if (std::strcmp(method, "bubble-scan") == 0) {
    textbookSortScan(A, N);
  } else if (std::strcmp(method, "pairs") == 0) {
    textbookPairSort(A, N);
  } else {
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: textbook-sort bubble-fixed|bubble-shortened|bubble-flagged|bubble-scan|pairs\n");
    return 2;
  }
  fillArray(A, N);
  if (!textbookSort(argv[1])) {
    std::fprintf(stderr, "textbook-sort: no textbook loop '%s'\n", argv[1]);
    return 2;
  }
  return printSampleLine(A, N);
}
