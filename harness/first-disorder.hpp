// The order test, included at namespace scope by order.hpp and inside each kernel target's namespace
// (kernels/target/kernel-target.cpp), each copy compiled for its own instruction set, so it has no
// include guard and includes nothing itself: its includers bring element.hpp before it.

// Returns the least i >= 1 with a[i-1] > a[i], or n when a[0..n) is non-decreasing.
// Reads from the front and stops at the first disorder, as the scanning programs need.
inline int firstDisorder(const Element* a, int n) {
  for (int i = 1; i < n; ++i)
    if (a[i - 1] > a[i]) return i;
  return n;
}
