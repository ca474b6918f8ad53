// Vector bubble passes for one kernel target: one pass as a vector prefix-maximum scan, and a batch
// of passes as one walk through a pipeline of carried values, kLanes passes to a register, watching
// for what ends the flagged or the scan sort. Each leaves exactly the array that as many textbook
// passes leave.
#pragma once

#include <type_traits>

#include "bubble-pass.hpp"
#include "element.hpp"
#include "inline-step.hpp"
#include "vector-lanes.hpp"

namespace SORTSUITE_TARGET {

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

// What a batch of passes watches for, besides making them: nothing (the fixed sort), each pass's
// first exchange (the flagged sort's flag), or each pass's order test from the front, which stops
// at the first pair out of order (the scan sort).
enum class Watch { none, exchanges, order };

// kRegs * kLanes passes over a[0..n) in one walk. With Watch::exchanges, returns how many of them
// exchanged, counted from the first (a pass after one without an exchange exchanges nothing, so
// they are a prefix). With Watch::order, each pass is followed by its order test, which reads the
// values the pass writes in the order it writes them; returns the passes up to and including the
// first whose test found the array in order (all of them when none did), with *inOrder telling
// whether one did and *comparisons the adjacent pairs those tests read.
//
// Each lane is one pass: it keeps that pass's carried value and hands what the pass writes to the
// next lane one step later, so the passes run as a pipeline over the array. Within a register the
// flow goes from the last lane of each group down to its first and on to the last lane of the same
// group in the next register; on AVX2 the head's second group is the last register's first group,
// so group 0 of all registers holds passes 0 .. 8*kRegs-1 and group 1 the rest. A lane starts with
// the least value, which acts as minus infinity; the walk ends by feeding 0xffff, which pushes out
// every carried value in order. Each lane delays by one step and first hands on one least value of
// its own, so pass s writes its a[i] at step i + 2s + 1, and what leaves the last lane at step t is
// the final a[t - kLag].
//
// A watch settles early in the walk: a pass's first exchange, and the first pair out of order that
// its test meets, come where the array is out of order, near the front but for the last passes of
// a sort. So the walk watches only until every lane has settled and then goes on as the fixed
// sort's walk, at its rate; the watch costs the steps it watches, as many as the tests read.
template <int kRegs, Watch kWatch>
int bubbleBatchVector(Element* a, int n, bool* inOrder = nullptr, long long* comparisons = nullptr) {
  constexpr int kPasses = kLanes * kRegs;
  constexpr int kPerGroup = kGroupLanes * kRegs;
  constexpr int kLag = 2 * kPasses - 1;
  constexpr int kFeed = kGroupLanes;  // elements read per step, of which the first enters
  const Vec bottom = splat(toLane(0));
  Vec carried[kRegs];
  Vec out[kRegs];
  Vec unsettled[kRegs];  // all ones in the lanes of passes whose watch goes on
  for (int r = 0; r < kRegs; ++r) {
    carried[r] = out[r] = bottom;
    unsettled[r] = splat(static_cast<Lane>(-1));
  }
  Vec written = {};
  int settledAt[kPasses];  // Watch::order: the step at which each pass's test met its disorder
  bool watching = kWatch != Watch::none;

  // Input for steps whose read would run past the end: the last elements, then 0xffff.
  const int tailBase = n > kFeed ? n - kFeed : 0;
  Element tail[kFeed + kLag + kFeed];
  for (int k = 0; k < kFeed + kLag + kFeed; ++k) tail[k] = tailBase + k < n ? a[tailBase + k] : Element{0xffff};

  // The lanes of `settled` leave the watch at step t; the watch ends when no lane is left.
  auto settle = [&](int t, const Vec* settled) {
    bool left = false;
    for (int r = 0; r < kRegs; ++r) {
      // Mostly one pass settles at a step: only its register's lanes are looked at one by one.
      for (int lane = 0; anyLane(settled[r]) && lane < kLanes; ++lane) {
        if (settled[r][lane] == 0) continue;
        unsettled[r][lane] = 0;
        if constexpr (kWatch == Watch::order) {
          const int s = lane / kGroupLanes * kPerGroup + (kGroupLanes - 1 - lane % kGroupLanes) * kRegs + r;
          settledAt[s] = t;
        }
      }
      left |= anyLane(unsettled[r]);
    }
    watching = left;
  };

  // One step: element t enters pass 0 (the first lane of the head), every lane takes its
  // predecessor's output; with kWatched, the watch looks at what every lane did.
  auto step = [&](int t, auto watched) SORTSUITE_INLINE_STEP {
    const Element* src = t + kFeed <= n ? a + t : tail + (t - tailBase);
#if defined(__AVX2__)
    const Vec head = joinGroups(loadGroup(src), out[kRegs - 1]);
#else
    const Vec head = loadGroup(src);
#endif
    const Vec first = shiftDownInGroups(out[kRegs - 1], head);
    Vec fresh[kRegs];
#pragma GCC unroll 16
    for (int r = kRegs - 1; r >= 0; --r) {
      const Vec in = r > 0 ? out[r - 1] : first;
      const Vec c = carried[r];
      const Vec o = min(c, in);
      if constexpr (decltype(watched)::value) {
        // An exchange writes other than the carried value; a pair out of order is a value written
        // below the one the lane wrote before it.
        fresh[r] = (kWatch == Watch::exchanges ? c ^ o : above(out[r], o)) & unsettled[r];
      }
      out[r] = o;
      carried[r] = max(c, in);
    }
    written = shiftDownInGroups(written, out[kRegs - 1]);
    if constexpr (decltype(watched)::value) {
      Vec any = fresh[0];
      for (int r = 1; r < kRegs; ++r) any |= fresh[r];
      if (anyLane(any)) settle(t, fresh);
    }
  };
  constexpr std::true_type kWatched{};
  constexpr std::false_type kPlain{};

  for (int t = 0; t < kLag; ++t) watching ? step(t, kWatched) : step(t, kPlain);
  const int whole = n - n % kGroupLanes;
  int p = 0;
  for (; watching && p < whole; p += kGroupLanes) {
    for (int u = 0; u < kGroupLanes; ++u) step(p + kLag + u, kWatched);
    storeGroup(a + p, lastGroup(written));
  }
  for (; p < whole; p += kGroupLanes) {
#pragma GCC unroll 8
    for (int u = 0; u < kGroupLanes; ++u) step(p + kLag + u, kPlain);
    storeGroup(a + p, lastGroup(written));
  }
  if (whole < n) {
    for (int u = 0; u < n % kGroupLanes; ++u) watching ? step(whole + kLag + u, kWatched) : step(whole + kLag + u, kPlain);
    // The last group of `written` now holds the final a[n-8 .. n), in order.
    Element last[kGroupLanes];
    storeGroup(last, lastGroup(written));
    for (int m = whole; m < n; ++m) a[m] = last[m - n + kGroupLanes];
  }

  if constexpr (kWatch == Watch::none) return kPasses;
  // Pass s sits in register (s % (8*kRegs)) / 8, group s / (8*kRegs), lane 7 - s % 8 of the group.
  int s = 0;
  for (; s < kPasses; ++s)
    if (unsettled[s % kRegs][kGroupLanes * (s / kPerGroup) + kGroupLanes - 1 - s % kPerGroup / kRegs] != 0) break;
  if constexpr (kWatch == Watch::exchanges) return s;
  // Pass s's test found its disorder at step i + 2s + 1 after reading i pairs; the first test that
  // found none read all n-1.
  long long read = 0;
  for (int q = 0; q < s; ++q) read += settledAt[q] - 2 * q - 1;
  *inOrder = s < kPasses;
  *comparisons = read + (s < kPasses ? n - 1 : 0);
  return s < kPasses ? s + 1 : kPasses;
}

}  // namespace SORTSUITE_TARGET
