// The compare-exchange of one pair as a word, and of a run of pairs. Included at namespace scope by
// pair-kernels.hpp and inside each kernel target's namespace (target/kernel-target.cpp), each copy
// compiled for its own instruction set, so it has no include guard and includes nothing itself:
// both includers bring <cstdint> (std::uint32_t) and element.hpp before it, outside any namespace.

// Compare-exchanges p[0] and p[1]; returns the bits that changed, nonzero exactly when they swapped.
// The pair is one 32-bit word v with p[0] in its low half (little-endian); as unsigned words the
// larger of v and v with its halves exchanged is the one whose high half holds the larger element,
// which is the ordered pair, so the exchange is a rotate and a maximum.
inline std::uint32_t exchangePair(Element* p) {
  std::uint32_t v;
  __builtin_memcpy(&v, p, sizeof v);
  const std::uint32_t rotated = v >> 16 | v << 16;
  const std::uint32_t w = v < rotated ? rotated : v;
  __builtin_memcpy(p, &w, sizeof w);
  return v ^ w;
}

// Compare-exchanges the pairs (p[2k], p[2k+1]) for 0 <= k < pairs; nonzero when any swapped.
inline std::uint32_t exchangePairs(Element* p, int pairs) {
  std::uint32_t changed = 0;
  for (int k = 0; k < pairs; ++k) changed |= exchangePair(p + 2 * k);
  return changed;
}
