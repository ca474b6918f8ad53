// The static block split that OpenMP's schedule(static) without a chunk size makes: the threaded
// pair sorts give each thread of a region its block by it, and the tests check it against the runtime.
#pragma once

struct Block {
  int first;  // first iteration of the thread's block
  int count;  // iterations in it, possibly 0
};

// The block of thread t in a team of `threads` over p iterations.
constexpr Block staticBlock(int p, int threads, int t) {
  const int q = p / threads, r = p % threads;
  return t < r ? Block{t * (q + 1), q + 1} : Block{t * q + r, q};
}
