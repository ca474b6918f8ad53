// The suite's two array lengths and qs-chunked's chunk count, shared by the programs and the tools.
// cmake/suite-programs.cmake sets them, the lengths from the cache settings SORTSUITE_N and
// SORTSUITE_N_LARGE, as compile definitions of the harness library, which the tests also take.
#pragma once

constexpr int kSmallN = SORTSUITE_N;        // the bubble and pair sorts and fill-only
constexpr int kLargeN = SORTSUITE_N_LARGE;  // the qsort programs
constexpr int kChunks = SORTSUITE_CHUNKS;   // qs-chunked's chunks, whatever the team size

static_assert(kSmallN >= 2 && kLargeN >= kChunks && kChunks >= 1,
              "the sample line needs two elements and every chunk one");
