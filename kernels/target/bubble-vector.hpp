// Vector bubble passes for one kernel target: one pass as a vector prefix-maximum scan, and a batch
// of passes as one walk through a pipeline of carried values, kLanes passes to a register, watching
// for what ends the flagged or the scan sort. Each leaves exactly the array that as many textbook
// passes leave.
#pragma once

#include <type_traits>
#include <utility>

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

// Vector registers of the target: 32 with AVX-512VL (on 256-bit code too) and NEON, else 16.
#if defined(__AVX512VL__) || defined(__aarch64__)
constexpr int kVectorRegisters = 32;
#else
constexpr int kVectorRegisters = 16;
#endif

// kRegs * kLanes passes over a[0..n) in one walk. With Watch::exchanges, returns how many of them
// exchanged, counted from the first (a pass after one without an exchange exchanges nothing, so
// they are a prefix). With Watch::order, each pass is followed by its order test, which reads the
// values the pass writes in the order it writes them; returns the passes up to and including the
// first whose test found the array in order (all of them when none did), with *inOrder telling
// whether one did and *comparisons the adjacent pairs those tests read.
//
// Each lane is one pass: it keeps that pass's carried value and hands what the pass writes to the
// next lane kDelay steps later, so the passes run as a pipeline over the array. Within a register
// the flow goes from the last lane of each group down to its first and on to the last lane of the
// same group in the next register; on AVX2 the head's second group is the last register's first
// group, so group 0 of all registers holds passes 0 .. 8*kRegs-1 and group 1 the rest. A lane
// starts with the least value, which acts as minus infinity; the walk ends by feeding 0xffff, which
// pushes out every carried value in order. Each lane first hands on one least value of its own and
// each hand-off waits kDelay steps, so pass s writes its a[i] at step i + (kDelay + 1)s + 1, and
// what leaves the last lane at step t is the final a[t - kLag]. A value moves on by one register a
// step, each time through a minimum, so with few registers the chains of dependent minimums, not
// the vector units, set the step's time: a delay of two steps, where the registers allow one more
// per register of passes, gives those chains room (a short batch some 20% faster).
// Each step stores the last register's group of the leaving lane where its lane lands, so that the
// leaving values gather in the array itself (the other lanes' values land on later elements, which
// later steps overwrite), with no chain of lane moves from step to step.
//
// A watch settles early in the walk: a pass's first exchange, and the first pair out of order that
// its test meets, come where the array is out of order, near the front but for the last passes of
// a sort. So the walk watches only until every lane has settled and then goes on as the fixed
// sort's walk, at its rate. And the passes settle in their order, each at least one step after the
// one before it (the pass after one whose first exchange, or first disorder, is at a[i] exchanges
// or meets disorder at a[i-1] at the earliest, which it writes kDelay steps later): the passes still
// watched are those from the first unsettled one on, and only that pass's register is looked at,
// so that a pass that never settles (the quiet passes at the end of a sort) costs the walk one
// register's watch, not every register's.
template <int kRegs, Watch kWatch>
int bubbleBatchVector(Element* a, int n, bool* inOrder = nullptr, long long* comparisons = nullptr) {
  constexpr int kPasses = kLanes * kRegs;
  constexpr int kPerGroup = kGroupLanes * kRegs;
  constexpr int kDelay = kRegs <= kVectorRegisters / 8 ? 2 : 1;
  constexpr int kLag = 1 + (kPasses - 1) * (kDelay + 1);
  constexpr int kFeed = kGroupLanes;  // elements read per step, of which the first enters
  const Vec bottom = splat(toLane(0));
  Vec carried[kRegs];
  Vec out[kRegs];    // what each register's lanes wrote at the step before
  Vec older[kRegs];  // with kDelay 2, what they wrote the step before that
  Vec unsettled[kRegs];  // all ones in the lanes of passes whose watch goes on
  for (int r = 0; r < kRegs; ++r) {
    carried[r] = out[r] = older[r] = bottom;
    unsettled[r] = splat(static_cast<Lane>(-1));
  }
  int settledAt[kPasses];  // Watch::order: the step at which each pass's test met its disorder
  // Pass s sits in register s % kRegs, group s / kPerGroup, lane kGroupLanes - 1 - s % kPerGroup / kRegs
  // of the group.
  auto laneOf = [](int s) { return kGroupLanes * (s / kPerGroup) + kGroupLanes - 1 - s % kPerGroup / kRegs; };
  int first = kWatch == Watch::none ? kPasses : 0;  // the first pass whose watch goes on

  // Input for steps whose read would run past the end: the last elements, then 0xffff.
  const int tailBase = n > kFeed ? n - kFeed : 0;
  Element tail[kFeed + kLag + kFeed];
  for (int k = 0; k < kFeed + kLag + kFeed; ++k) tail[k] = tailBase + k < n ? a[tailBase + k] : Element{0xffff};
  // Where the group that a step stores goes: the steps before kLag write nothing yet (`ahead`), and
  // from a[restBase] on, where a group would run past the end, the group goes to `rest`. The steps
  // from kLag to `direct` read a[t..t+kFeed) and store at a[t-kLag], with no test.
  const int restBase = n > kGroupLanes - 1 ? n - (kGroupLanes - 1) : 0;
  const int direct = n - kFeed + 1 > kLag ? n - kFeed + 1 : kLag;
  Element ahead[kGroupLanes], rest[2 * kGroupLanes];
  auto srcAt = [&](int t) { return t + kFeed <= n ? a + t : tail + (t - tailBase); };
  auto groupAt = [&](int t) { return t < kLag ? ahead : t - kLag < restBase ? a + (t - kLag) : rest + (t - kLag - restBase); };

  // The first unsettled pass, in register r, leaves the watch at step t (its lane of `settled` is
  // set, the only one of the register that can be); the next pass is watched from the next step.
  auto settle = [&](int t, int r, Vec settled) {
    const int lane = laneOf(first);
    if (settled[lane] == 0) return;
    unsettled[r][lane] = 0;
    if constexpr (kWatch == Watch::order) settledAt[first] = t;
    ++first;
  };

  // One step: element t (at src) enters pass 0 (the first lane of the head), every lane takes its
  // predecessor's output of kDelay steps before; the watch looks at what the lanes of register
  // kWatched did (those of `watching`), none when it is kRegs. The leaving lane's group goes to `to`.
  auto step = [&](int t, auto watched, const Element* src, Element* to, Vec watching) SORTSUITE_INLINE_ALWAYS {
    constexpr int kWatched = decltype(watched)::value;
    const Vec* handed = kDelay == 2 ? older : out;
#if defined(__AVX2__)
    const Vec head = joinGroups(loadGroup(src), handed[kRegs - 1]);
#else
    const Vec head = loadGroup(src);
#endif
    const Vec firstIn = shiftDownInGroups(handed[kRegs - 1], head);
    Vec fresh{};
#pragma GCC unroll 16
    for (int r = kRegs - 1; r >= 0; --r) {
      const Vec in = r > 0 ? handed[r - 1] : firstIn;
      const Vec c = carried[r];
      const Vec o = min(c, in);
      if (r == kWatched) {
        // An exchange writes other than the carried value; a pair out of order is a value written
        // below the one the lane wrote before it.
        fresh = (kWatch == Watch::exchanges ? c ^ o : above(out[r], o)) & watching;
      }
      if constexpr (kDelay == 2) older[r] = out[r];
      out[r] = o;
      carried[r] = max(c, in);
    }
    storeGroup(to, lastGroup(out[kRegs - 1]));
    if constexpr (kWatched < kRegs) {
      if (anyLane(fresh)) settle(t, kWatched, fresh);
    }
  };
  constexpr std::integral_constant<int, kRegs> kPlain{};
  // Steps t .. to-1 that watch register kR, up to and including one at which the first unsettled
  // pass settles; returns the step after the last one made. kDelay steps to a round, so that the
  // registers that hand values on need no copies.
  auto watchedRun = [&](int t, int to, auto watched, auto isDirect) SORTSUITE_INLINE_ALWAYS {
    const int was = first;
    const Vec watching = unsettled[decltype(watched)::value];
    for (;;) {
#pragma GCC unroll 4
      for (int u = 0; u < kDelay; ++u) {
        if (t >= to || first != was) return t;
        if constexpr (decltype(isDirect)::value) {
          step(t, watched, a + t, a + (t - kLag), watching);
        } else {
          step(t, watched, srcAt(t), groupAt(t), watching);
        }
        ++t;
      }
    }
  };
  // Steps t .. to-1, each watching the register of the first unsettled pass while one is left: the
  // register is chosen once per run of steps, not at every step. Returns where the watch ended.
  auto watchedSteps = [&]<int... kR>(int t, int to, auto isDirect, std::integer_sequence<int, kR...>) SORTSUITE_INLINE_ALWAYS {
    while (kWatch != Watch::none && first < kPasses && t < to) {
      const int r = first % kRegs;
      ((r == kR ? void(t = watchedRun(t, to, std::integral_constant<int, kR>{}, isDirect)) : void()), ...);
    }
    return t;
  };
  // Steps t .. to-1 at the walk's edges, where reads and stores are tested.
  auto edgeSteps = [&](int t, int to) SORTSUITE_INLINE_ALWAYS {
    t = watchedSteps(t, to, std::false_type{}, std::make_integer_sequence<int, kRegs>{});
    for (; t < to; ++t) step(t, kPlain, srcAt(t), groupAt(t), Vec{});
  };

  edgeSteps(0, kLag);
  int t = watchedSteps(kLag, direct, std::true_type{}, std::make_integer_sequence<int, kRegs>{});
  for (; t + kGroupLanes <= direct; t += kGroupLanes) {
#pragma GCC unroll 8
    for (int u = 0; u < kGroupLanes; ++u) step(t + u, kPlain, a + t + u, a + (t + u - kLag), Vec{});
  }
  edgeSteps(t, n + kLag);
  for (int m = restBase; m < n; ++m) a[m] = rest[m - restBase];

  if constexpr (kWatch == Watch::none) return kPasses;
  if constexpr (kWatch == Watch::exchanges) return first;
  // Pass s's test found its disorder at step i + (kDelay + 1)s + 1 after reading i pairs; the first
  // test that found none read all n-1.
  long long read = 0;
  for (int q = 0; q < first; ++q) read += settledAt[q] - (kDelay + 1) * q - 1;
  *inOrder = first < kPasses;
  *comparisons = read + (first < kPasses ? n - 1 : 0);
  return first < kPasses ? first + 1 : kPasses;
}

}  // namespace SORTSUITE_TARGET
