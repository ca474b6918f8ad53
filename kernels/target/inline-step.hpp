// SORTSUITE_INLINE_STEP: marks a kernel's step (a lambda, or a function that a pass calls in its
// loop) to be inlined into the loop under Clang, which otherwise keeps it out of line, so that the
// vectors it shares with the loop live in memory; GCC inlines these unasked, and is left to.
#pragma once

#if defined(__clang__)
#define SORTSUITE_INLINE_STEP __attribute__((always_inline))
#else
#define SORTSUITE_INLINE_STEP
#endif

// SORTSUITE_INLINE_ALWAYS: the same for both compilers, for the bubble walk's steps, which GCC too
// keeps out of line once the walk calls a step from several places (its watched steps, one per
// register watched).
#define SORTSUITE_INLINE_ALWAYS __attribute__((always_inline))
