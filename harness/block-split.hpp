// The static block split that OpenMP's schedule(static) without a chunk size makes: the
// programs never compute it, the tests and the work accounting use it to say who does what.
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
