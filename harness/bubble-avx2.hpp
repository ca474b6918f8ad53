// AVX2 bubble passes: one pass as a vector prefix-maximum scan (also in a form that only compares
// blocks already in order), and a batch of passes as one walk through a pipeline of carried values,
// sixteen passes to a register. Each leaves exactly the array that as many textbook passes leave;
// bubble-kernels.hpp picks them when the build has AVX2.
#pragma once

#include <immintrin.h>

#include "bubble-pass.hpp"
#include "element.hpp"

// How far before the last pass's final ordered run the next pass starts looking for one: the
// finished tail grows by at least one element a pass, so its first block may move one block down.
constexpr int kRunSlack = 32;

// The prefix maxima of the 16 elements at p within the block; blockMax gets their maximum in every
// lane, computed apart from the prefix so that the carry from block to block waits on one max only.
inline __m256i blockPrefixMax(const Element* p, __m256i& blockMax) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i scan = _mm256_max_epu16(v, _mm256_slli_si256(v, 2));
  scan = _mm256_max_epu16(scan, _mm256_slli_si256(scan, 4));
  scan = _mm256_max_epu16(scan, _mm256_slli_si256(scan, 8));
  // Word 7 of each 128-bit half, the maximum of that half, in all its words.
  const __m256i halfTops = _mm256_shuffle_epi8(scan, _mm256_set1_epi16(0x0f0e));
  blockMax = _mm256_max_epu16(halfTops, _mm256_permute2x128_si256(halfTops, halfTops, 0x01));
  return _mm256_max_epu16(scan, _mm256_permute2x128_si256(halfTops, halfTops, 0x08));
}

// One pass over a[0..n); with kCountExchanges, true when it exchanged, else false. The new a[m]
// is min(max(a[0..m]), a[m+1]) and the last element the maximum of all, so each block of 16 needs
// its in-block prefix maximum and the carried maximum of the blocks before it; only that carry is a
// dependency from block to block.
template <bool kCountExchanges>
bool bubblePassAvx2(Element* a, int n) {
  if (n < 2) return false;
  __m256i carry = _mm256_setzero_si256();
  __m256i moved = _mm256_setzero_si256();
  int i = 0;
  for (; i + 17 <= n; i += 16) {
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 1));
    __m256i blockMax;
    const __m256i prefix = _mm256_max_epu16(blockPrefixMax(a + i, blockMax), carry);
    const __m256i out = _mm256_min_epu16(prefix, next);
    if constexpr (kCountExchanges) moved = _mm256_or_si256(moved, _mm256_xor_si256(prefix, out));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), out);
    carry = _mm256_max_epu16(carry, blockMax);
  }
  const Element carried = static_cast<Element>(_mm256_extract_epi16(carry, 0));
  const bool tailExchanged = finishPass(a, i, n, a[i] > carried ? a[i] : carried);
  return kCountExchanges && (tailExchanged || !_mm256_testz_si256(moved, moved));
}

// The first block start from i on (in steps of 16) whose 16 elements and the element after them are
// not in order; the blocks before it are ones that a pass leaves as they are.
inline int orderedBlocksFrom(const Element* a, int n, int i) {
  // A lane of v - next, saturated at 0, is nonzero where a pair is out of order. Four blocks at a
  // time while they are all in order (the finished tail is long), then block by block.
  for (; i + 65 <= n; i += 64) {
    __m256i disorder = _mm256_setzero_si256();
    for (int b = i; b < i + 64; b += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + b));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + b + 1));
      disorder = _mm256_or_si256(disorder, _mm256_subs_epu16(v, next));
    }
    if (!_mm256_testz_si256(disorder, disorder)) break;
  }
  for (; i + 17 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i disorder = _mm256_subs_epu16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 1)));
    if (!_mm256_testz_si256(disorder, disorder)) break;
  }
  return i;
}

// One pass over a[0..n), as bubblePassAvx2, for a sort that tests the order itself. A block in order
// with the element after it and not below the carried maximum is left as it is, so it only needs
// its sixteen pairs compared; the pass tries this at the front and from runFrom on, and sets
// runFrom a little before the ordered run that reached the end (the finished tail, which grows
// from pass to pass), where the next pass should start trying. Any runFrom gives the same array.
inline void bubblePassRunsAvx2(Element* a, int n, int& runFrom) {
  if (n < 2) return;
  __m256i carry = _mm256_setzero_si256();
  const int tryFrom = runFrom;
  int lastRun = n;
  int i = 0;
  // The general block, as in bubblePassAvx2.
  auto scanBlock = [&] {
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 1));
    __m256i blockMax;
    const __m256i prefix = _mm256_max_epu16(blockPrefixMax(a + i, blockMax), carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), _mm256_min_epu16(prefix, next));
    carry = _mm256_max_epu16(carry, blockMax);
    lastRun = n;
    i += 16;
  };
  // When block i is one the pass leaves as it is, moves i past the run of such blocks; else false.
  auto skipRun = [&] {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 1));
    const __m256i bad = _mm256_or_si256(_mm256_subs_epu16(v, next), _mm256_subs_epu16(carry, v));
    if (!_mm256_testz_si256(bad, bad)) return false;
    lastRun = i;
    i = orderedBlocksFrom(a, n, i + 16);
    carry = _mm256_set1_epi16(static_cast<short>(a[i - 1]));
    return true;
  };
  if (i + 17 <= n) skipRun();
  while (i + 17 <= n && i < tryFrom) scanBlock();
  while (i + 17 <= n)
    if (!skipRun()) scanBlock();
  const Element carried = static_cast<Element>(_mm256_extract_epi16(carry, 0));
  finishPass(a, i, n, a[i] > carried ? a[i] : carried);
  runFrom = lastRun > kRunSlack ? lastRun - kRunSlack : 0;
}

// kRegs * 16 passes over a[0..n) in one walk; returns how many of them exchanged, counted from the
// first (a pass after one without an exchange exchanges nothing, so they are a prefix). Counting
// costs two instructions per register and step, so only the flagged sort asks for it.
//
// Each lane is one pass: it keeps that pass's carried value and hands what the pass writes to the
// next lane one step later, so the passes run as a pipeline over the array. Within a register the
// flow goes from word 7 down to word 0 of each half and on to word 7 of the next register; the low
// halves of all registers are passes 0 .. 8*kRegs-1, the high halves the rest. A lane starts with
// carried value 0, which acts as minus infinity for unsigned values; the walk ends by feeding
// 0xffff, which pushes out every carried value in order. Each lane delays by one step and first
// hands on one 0 of its own, so what leaves the last lane at step t is the final a[t - kLag].
template <int kRegs, bool kCountExchanges>
int bubbleBatchAvx2(Element* a, int n) {
  constexpr int kPasses = 16 * kRegs;
  constexpr int kLag = 2 * kPasses - 1;
  __m256i carried[kRegs];
  __m256i out[kRegs];
  __m256i moved[kRegs];
  for (int r = 0; r < kRegs; ++r) carried[r] = out[r] = moved[r] = _mm256_setzero_si256();
  __m256i written = _mm256_setzero_si256();

  // Input for steps whose eight-element read would run past the end: the last elements, then 0xffff.
  const int tailBase = n > 8 ? n - 8 : 0;
  Element tail[8 + kLag + 8];
  for (int k = 0; k < 8 + kLag + 8; ++k) tail[k] = tailBase + k < n ? a[tailBase + k] : Element{0xffff};

  // One step: element t enters pass 0 (word 0 of feed), every lane takes its predecessor's output.
  auto step = [&](int t) {
    const Element* src = t + 8 <= n ? a + t : tail + (t - tailBase);
    const __m128i feed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m256i head = _mm256_inserti128_si256(_mm256_castsi128_si256(feed), _mm256_castsi256_si128(out[kRegs - 1]), 1);
#pragma GCC unroll 16
    for (int r = kRegs - 1; r >= 0; --r) {
      const __m256i in = _mm256_alignr_epi8(r > 0 ? out[r - 1] : head, out[r], 2);
      const __m256i c = carried[r];
      out[r] = _mm256_min_epu16(c, in);
      carried[r] = _mm256_max_epu16(c, in);
      if constexpr (kCountExchanges) moved[r] = _mm256_or_si256(moved[r], _mm256_xor_si256(c, out[r]));
    }
    written = _mm256_alignr_epi8(out[kRegs - 1], written, 2);
  };

  for (int t = 0; t < kLag; ++t) step(t);
  const int whole = n - n % 8;
  for (int p = 0; p < whole; p += 8) {
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) step(p + kLag + u);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + p), _mm256_extracti128_si256(written, 1));
  }
  if (whole < n) {
    for (int u = 0; u < n % 8; ++u) step(whole + kLag + u);
    // The high half of `written` now holds the final a[n-8 .. n), in order.
    alignas(16) Element last[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm256_extracti128_si256(written, 1));
    for (int m = whole; m < n; ++m) a[m] = last[m - n + 8];
  }

  if constexpr (!kCountExchanges) {
    return kPasses;
  } else {
    // Pass s sits in register (s % (8*kRegs)) / 8, half s / (8*kRegs), word 7 - s % 8 of the half.
    alignas(32) Element flags[kRegs][16];
    for (int r = 0; r < kRegs; ++r) _mm256_store_si256(reinterpret_cast<__m256i*>(flags[r]), moved[r]);
    int exchanged = 0;
    while (exchanged < kPasses) {
      const int s = exchanged % (8 * kRegs);
      if (flags[s / 8][8 * (exchanged / (8 * kRegs)) + 7 - s % 8] == 0) break;
      ++exchanged;
    }
    return exchanged;
  }
}
