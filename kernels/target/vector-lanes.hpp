// The vector of one kernel target, written with GCC's vector extensions (which Clang shares, but for
// the lane moves' builtin): its width and lane type follow the instruction set the target is compiled
// for, and the few operations that the kernels need beyond vector arithmetic (loads and stores
// anywhere, lane moves, any-lane tests) live here.
#pragma once

#include <cstdint>
#include <utility>

#include "element.hpp"

#ifndef SORTSUITE_TARGET
#error "vector-lanes.hpp belongs to a kernel target: include it from kernel-target.cpp only"
#endif

#if defined(__SSE4_1__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace SORTSUITE_TARGET {

// 32-byte vectors where AVX2 has them; elsewhere 16 bytes (SSE2, SSE4.1, NEON).
#if defined(__AVX2__)
constexpr int kVectorBytes = 32;
#else
constexpr int kVectorBytes = 16;
#endif
constexpr int kLanes = kVectorBytes / static_cast<int>(sizeof(Element));
// Lanes of one 128-bit group: a lane move that stays inside the groups is one instruction on AVX2.
constexpr int kGroupLanes = 8;
constexpr int kGroups = kLanes / kGroupLanes;

// SSE2 has minimum and maximum for signed 16-bit lanes only, so there a lane holds its element with
// the top bit flipped, which orders the values as signed numbers in the same order; elsewhere a
// lane holds the element itself.
#if defined(__x86_64__) && !defined(__SSE4_1__)
using Lane = std::int16_t;
constexpr Element kFlip = 0x8000;
#else
using Lane = std::uint16_t;
constexpr Element kFlip = 0;
#endif
using Vec = Lane __attribute__((vector_size(kVectorBytes)));
using Group = Lane __attribute__((vector_size(kGroupLanes * sizeof(Lane))));
using Index = std::int16_t __attribute__((vector_size(kVectorBytes)));

// An element as a lane value and back.
constexpr Lane toLane(Element e) { return static_cast<Lane>(e ^ kFlip); }
constexpr Element fromLane(Lane v) { return static_cast<Element>(static_cast<Element>(v) ^ kFlip); }

// Every lane holding v.
inline Vec splat(Lane v) { return Vec{} + v; }

// The kLanes elements at p (any alignment) as lane values, and back.
inline Vec load(const Element* p) {
  Vec v;
  __builtin_memcpy(&v, p, sizeof v);
  return v ^ toLane(0);
}
inline void store(Element* p, Vec v) {
  v ^= toLane(0);
  __builtin_memcpy(p, &v, sizeof v);
}

// The same for one group of kGroupLanes elements.
inline Group loadGroup(const Element* p) {
  Group g;
  __builtin_memcpy(&g, p, sizeof g);
  return g ^ toLane(0);
}
inline void storeGroup(Element* p, Group g) {
  g ^= toLane(0);
  __builtin_memcpy(p, &g, sizeof g);
}

inline Vec min(Vec x, Vec y) { return x < y ? x : y; }
inline Vec max(Vec x, Vec y) { return x < y ? y : x; }

// Has v computed here, in a register: GCC otherwise carries a long chain of single-use operations
// (a walk's records, ored over many steps of an unrolled loop) as one expression to its last use
// and computes it all there, with every operand live until then. No instruction.
inline Vec settled(Vec v) {
#if defined(__aarch64__)
  asm("" : "+w"(v));
#else
  asm("" : "+x"(v));
#endif
  return v;
}

// The shuffle index vector whose lane i is f(i), built at compile time.
template <class F, int... kI>
constexpr Index indexOf(F f, std::integer_sequence<int, kI...>) {
  return Index{static_cast<std::int16_t>(f(kI))...};
}
template <class F>
constexpr Index indices(F f) {
  return indexOf(f, std::make_integer_sequence<int, kLanes>{});
}

// Lane i of the result takes lane Move{}(i) of a, or lane Move{}(i) - kLanes of b; Move is a lambda
// without captures. GCC takes the lane numbers as a vector, Clang as constants, one per lane.
template <class Move, int... kI>
inline Vec shuffleOf(Vec a, Vec b, std::integer_sequence<int, kI...>) {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, Move{}(kI)...);
#else
  constexpr Index kMove = {static_cast<std::int16_t>(Move{}(kI))...};
  return __builtin_shuffle(a, b, kMove);
#endif
}
template <class Move>
inline Vec shuffle(Vec a, Vec b, Move) {
  return shuffleOf<Move>(a, b, std::make_integer_sequence<int, kLanes>{});
}
// The same with lanes of v alone, each Move{}(i) below kLanes.
template <class Move>
inline Vec shuffle(Vec v, Move move) {
#if defined(__clang__)
  return shuffle(v, v, move);
#else
  constexpr Index kMove = indices(move);
  return __builtin_shuffle(v, kMove);
#endif
}

// SSE2 has no byte shuffle: there a lane move must be a whole-register byte shift (filled with
// zeros) or GCC builds it lane by lane, so the moves below fill vacated lanes by an OR.
#if defined(__x86_64__) && !defined(__SSSE3__)
constexpr bool kShiftsOnly = true;
#else
constexpr bool kShiftsOnly = false;
#endif

// v moved up (towards higher lanes) by k lanes across the whole vector, zeros below, and down.
template <int k>
inline Vec zeroShiftUp(Vec v) {
  return shuffle(v, Vec{}, [](int i) { return i >= k ? i - k : kLanes + i; });
}
template <int k>
inline Vec zeroShiftDown(Vec v) {
  return shuffle(v, Vec{}, [](int i) { return i + k < kLanes ? i + k : kLanes + i; });
}

// The vector holding `value` in the lanes where f(i) is true and zero elsewhere.
template <class F>
inline Vec lanesWhere(F f, Lane value) {
  constexpr Index kWhere = indices([f](int i) { return f(i) ? -1 : 0; });
  return reinterpret_cast<Vec>(kWhere) & value;
}

// Lane i takes lane i - k of its group, and the first k lanes of each group the least value: one
// byte shift (within the 128-bit groups on AVX2, where GCC would not find that instruction).
template <int k>
inline Vec shiftUpInGroups(Vec v) {
#if defined(__AVX2__)
  return reinterpret_cast<Vec>(_mm256_slli_si256(reinterpret_cast<__m256i>(v), 2 * k));
#else
  return zeroShiftUp<k>(v) | lanesWhere([](int i) { return i < k; }, toLane(0));
#endif
}

// Lane i of each group takes lane i + 1 of the group in `lo`, and the last lane of the group takes
// the first lane of the same group in `hi`: the groups of lo move down one lane, fed from hi.
inline Vec shiftDownInGroups(Vec lo, Vec hi) {
  if constexpr (kShiftsOnly) {
    return zeroShiftDown<1>(lo) | zeroShiftUp<kLanes - 1>(hi);
  } else {
    return shuffle(lo, hi, [](int i) {
      return i % kGroupLanes < kGroupLanes - 1 ? i + 1 : kLanes + i / kGroupLanes * kGroupLanes;
    });
  }
}

// The last lane of each group in all lanes of the group.
inline Vec groupTops(Vec v) {
  return shuffle(v, [](int i) { return i / kGroupLanes * kGroupLanes + kGroupLanes - 1; });
}

// Lane i from lane i-1 and lane 0 from lane 0 of `in`, across the groups.
inline Vec shiftUpOne(Vec v, Vec in) {
  if constexpr (kShiftsOnly) {
    return zeroShiftUp<1>(v) | (in & lanesWhere([](int i) { return i == 0; }, -1));
  } else {
    return shuffle(v, in, [](int i) { return i > 0 ? i - 1 : kLanes; });
  }
}

// Lane i from lane i+1 and the last lane from the last lane of `in`, across the groups.
inline Vec shiftDownOne(Vec v, Vec in) {
  if constexpr (kShiftsOnly) {
    return zeroShiftDown<1>(v) | (in & lanesWhere([](int i) { return i == kLanes - 1; }, -1));
  } else {
    return shuffle(v, in, [](int i) { return i < kLanes - 1 ? i + 1 : kLanes + kLanes - 1; });
  }
}

// The last group of v, and on AVX2 the moves between the two groups.
#if defined(__AVX2__)
inline Group lastGroup(Vec v) {
  return reinterpret_cast<Group>(_mm256_extracti128_si256(reinterpret_cast<__m256i>(v), 1));
}
// A vector whose first group is lo and whose second is the first group of hi.
inline Vec joinGroups(Group lo, Vec hi) {
  const __m256i wide = _mm256_castsi128_si256(reinterpret_cast<__m128i>(lo));
  return reinterpret_cast<Vec>(_mm256_inserti128_si256(wide, _mm256_castsi256_si128(reinterpret_cast<__m256i>(hi)), 1));
}
// The two groups of v exchanged.
inline Vec swapGroups(Vec v) {
  const __m256i x = reinterpret_cast<__m256i>(v);
  return reinterpret_cast<Vec>(_mm256_permute2x128_si256(x, x, 0x01));
}
// The first group of v moved to the second, zeros (the least value) in the first.
inline Vec groupUp(Vec v) {
  const __m256i x = reinterpret_cast<__m256i>(v);
  return reinterpret_cast<Vec>(_mm256_permute2x128_si256(x, x, 0x08));
}
#else
inline Group lastGroup(Vec v) { return v; }
#endif

// Nonzero in the lanes where x is above y, zero in the others: one saturating subtraction on
// SSE4.1 and AVX2, whose unsigned comparison would take three instructions, else one comparison.
inline Vec above(Vec x, Vec y) {
#if defined(__AVX2__)
  return reinterpret_cast<Vec>(_mm256_subs_epu16(reinterpret_cast<__m256i>(x), reinterpret_cast<__m256i>(y)));
#elif defined(__SSE4_1__)
  return reinterpret_cast<Vec>(_mm_subs_epu16(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(y)));
#else
  return reinterpret_cast<Vec>(x > y);
#endif
}

// True when some lane of v is nonzero: one test instruction where the target has one.
inline bool anyLane(Vec v) {
#if defined(__AVX2__)
  const __m256i x = reinterpret_cast<__m256i>(v);
  return !_mm256_testz_si256(x, x);
#elif defined(__SSE4_1__)
  const __m128i x = reinterpret_cast<__m128i>(v);
  return !_mm_testz_si128(x, x);
#elif defined(__ARM_NEON)
  return vmaxvq_u16(reinterpret_cast<uint16x8_t>(v)) != 0;
#else
  using Words = std::uint64_t __attribute__((vector_size(kVectorBytes)));
  const Words w = reinterpret_cast<Words>(v);
  return (w[0] | w[1]) != 0;
#endif
}

}  // namespace SORTSUITE_TARGET
