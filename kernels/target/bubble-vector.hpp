// Vector bubble passes for one kernel target: one pass as a vector prefix-maximum scan (also in a
// form that only compares blocks already in order), and a batch of passes as one walk through a
// pipeline of carried values, kLanes passes to a register. Each leaves exactly the array that as
// many textbook passes leave.
#pragma once

#include "bubble-pass.hpp"
#include "element.hpp"
#include "vector-lanes.hpp"

namespace SORTSUITE_TARGET {

// How far before the last pass's final ordered run the next pass starts looking for one: the
// finished tail grows by at least one element a pass, so its first block may move one block down.
constexpr int kRunSlack = 2 * kLanes;

// The prefix maxima of the kLanes elements at p within the block; blockMax gets their maximum in
// every lane, computed apart from the prefix so that the carry from block to block waits on one
// maximum only.
inline Vec blockPrefixMax(const Element* p, Vec& blockMax) {
  const Vec v = load(p);
  Vec scan = max(v, shiftUpInGroups<1>(v));
  scan = max(scan, shiftUpInGroups<2>(scan));
  scan = max(scan, shiftUpInGroups<4>(scan));
  const Vec tops = groupTops(scan);  // the maximum of each group, in all its lanes
#if defined(__AVX2__)
  blockMax = max(tops, swapGroups(tops));
  return max(scan, groupUp(tops));
#else
  blockMax = tops;
  return scan;
#endif
}

// One pass over a[0..n); with kCountExchanges, true when it exchanged, else false. The new a[m]
// is min(max(a[0..m]), a[m+1]) and the last element the maximum of all, so each block needs its
// in-block prefix maximum and the carried maximum of the blocks before it; only that carry is a
// dependency from block to block.
template <bool kCountExchanges>
bool bubblePassVector(Element* a, int n) {
  if (n < 2) return false;
  Vec carry = splat(toLane(0));
  Vec moved = {};
  int i = 0;
  for (; i + kLanes + 1 <= n; i += kLanes) {
    const Vec next = load(a + i + 1);
    Vec blockMax;
    const Vec prefix = max(blockPrefixMax(a + i, blockMax), carry);
    const Vec out = min(prefix, next);
    if constexpr (kCountExchanges) moved |= prefix ^ out;
    store(a + i, out);
    carry = max(carry, blockMax);
  }
  const Element carried = fromLane(carry[0]);
  const bool tailExchanged = finishPass(a, i, n, a[i] > carried ? a[i] : carried);
  return kCountExchanges && (tailExchanged || anyLane(moved));
}

// The first block start from i on (in steps of kLanes) whose elements and the element after them
// are not in order; the blocks before it are ones that a pass leaves as they are.
inline int orderedBlocksFrom(const Element* a, int n, int i) {
  // Four blocks at a time while they are all in order (the finished tail is long), then one by one.
  for (; i + 4 * kLanes + 1 <= n; i += 4 * kLanes) {
    Vec disorder = {};
    for (int b = i; b < i + 4 * kLanes; b += kLanes) disorder |= above(load(a + b), load(a + b + 1));
    if (anyLane(disorder)) break;
  }
  for (; i + kLanes + 1 <= n; i += kLanes)
    if (anyLane(above(load(a + i), load(a + i + 1)))) break;
  return i;
}

// One pass over a[0..n), as bubblePassVector, for a sort that tests the order itself. A block in
// order with the element after it and not below the carried maximum is left as it is, so it only
// needs its pairs compared; the pass tries this at the front and from runFrom on, and sets runFrom
// a little before the ordered run that reached the end (the finished tail, which grows from pass
// to pass), where the next pass should start trying. Any runFrom gives the same array.
inline void bubblePassRuns(Element* a, int n, int& runFrom) {
  if (n < 2) return;
  Vec carry = splat(toLane(0));
  const int tryFrom = runFrom;
  int lastRun = n;
  int i = 0;
  // The general block, as in bubblePassVector.
  auto scanBlock = [&] {
    const Vec next = load(a + i + 1);
    Vec blockMax;
    const Vec prefix = max(blockPrefixMax(a + i, blockMax), carry);
    store(a + i, min(prefix, next));
    carry = max(carry, blockMax);
    lastRun = n;
    i += kLanes;
  };
  // When block i is one the pass leaves as it is, moves i past the run of such blocks; else false.
  auto skipRun = [&] {
    const Vec v = load(a + i);
    if (anyLane(above(v, load(a + i + 1)) | above(carry, v))) return false;
    lastRun = i;
    i = orderedBlocksFrom(a, n, i + kLanes);
    carry = splat(toLane(a[i - 1]));
    return true;
  };
  if (i + kLanes + 1 <= n) skipRun();
  while (i + kLanes + 1 <= n && i < tryFrom) scanBlock();
  while (i + kLanes + 1 <= n)
    if (!skipRun()) scanBlock();
  const Element carried = fromLane(carry[0]);
  finishPass(a, i, n, a[i] > carried ? a[i] : carried);
  runFrom = lastRun > kRunSlack ? lastRun - kRunSlack : 0;
}

// kRegs * kLanes passes over a[0..n) in one walk; returns how many of them exchanged, counted from
// the first (a pass after one without an exchange exchanges nothing, so they are a prefix).
// Counting costs two instructions per register and step, so only the flagged sort asks for it.
//
// Each lane is one pass: it keeps that pass's carried value and hands what the pass writes to the
// next lane one step later, so the passes run as a pipeline over the array. Within a register the
// flow goes from the last lane of each group down to its first and on to the last lane of the same
// group in the next register; on AVX2 the head's second group is the last register's first group,
// so group 0 of all registers holds passes 0 .. 8*kRegs-1 and group 1 the rest. A lane starts with
// the least value, which acts as minus infinity; the walk ends by feeding 0xffff, which pushes out
// every carried value in order. Each lane delays by one step and first hands on one least value of
// its own, so what leaves the last lane at step t is the final a[t - kLag].
template <int kRegs, bool kCountExchanges>
int bubbleBatchVector(Element* a, int n) {
  constexpr int kPasses = kLanes * kRegs;
  constexpr int kLag = 2 * kPasses - 1;
  constexpr int kFeed = kGroupLanes;  // elements read per step, of which the first enters
  const Vec bottom = splat(toLane(0));
  Vec carried[kRegs];
  Vec out[kRegs];
  Vec moved[kRegs];
  for (int r = 0; r < kRegs; ++r) {
    carried[r] = out[r] = bottom;
    moved[r] = Vec{};
  }
  Vec written = {};

  // Input for steps whose read would run past the end: the last elements, then 0xffff.
  const int tailBase = n > kFeed ? n - kFeed : 0;
  Element tail[kFeed + kLag + kFeed];
  for (int k = 0; k < kFeed + kLag + kFeed; ++k) tail[k] = tailBase + k < n ? a[tailBase + k] : Element{0xffff};

  // One step: element t enters pass 0 (the first lane of the head), every lane takes its
  // predecessor's output.
  auto step = [&](int t) {
    const Element* src = t + kFeed <= n ? a + t : tail + (t - tailBase);
#if defined(__AVX2__)
    const Vec head = joinGroups(loadGroup(src), out[kRegs - 1]);
#else
    const Vec head = loadGroup(src);
#endif
#pragma GCC unroll 16
    for (int r = kRegs - 1; r >= 0; --r) {
      const Vec in = shiftDownInGroups(out[r], r > 0 ? out[r - 1] : head);
      const Vec c = carried[r];
      out[r] = min(c, in);
      carried[r] = max(c, in);
      if constexpr (kCountExchanges) moved[r] |= c ^ out[r];
    }
    written = shiftDownInGroups(written, out[kRegs - 1]);
  };

  for (int t = 0; t < kLag; ++t) step(t);
  const int whole = n - n % kGroupLanes;
  for (int p = 0; p < whole; p += kGroupLanes) {
#pragma GCC unroll 8
    for (int u = 0; u < kGroupLanes; ++u) step(p + kLag + u);
    storeGroup(a + p, lastGroup(written));
  }
  if (whole < n) {
    for (int u = 0; u < n % kGroupLanes; ++u) step(whole + kLag + u);
    // The last group of `written` now holds the final a[n-8 .. n), in order.
    Element last[kGroupLanes];
    storeGroup(last, lastGroup(written));
    for (int m = whole; m < n; ++m) a[m] = last[m - n + kGroupLanes];
  }

  if constexpr (!kCountExchanges) {
    return kPasses;
  } else {
    // Pass s sits in register (s % (8*kRegs)) / 8, group s / (8*kRegs), lane 7 - s % 8 of the group.
    constexpr int kPerGroup = kGroupLanes * kRegs;
    int exchanged = 0;
    while (exchanged < kPasses) {
      const int s = exchanged % kPerGroup;
      if (moved[s / kGroupLanes][kGroupLanes * (exchanged / kPerGroup) + kGroupLanes - 1 - s % kGroupLanes] == 0) break;
      ++exchanged;
    }
    return exchanged;
  }
}

}  // namespace SORTSUITE_TARGET
