// A fault for the symbol check to catch: a kernel target's unit with an inline helper left before
// its namespace, which the linker sees as a weak symbol that any unit's helper of that name shares.
#include <algorithm>

inline unsigned short largest(const unsigned short* a, int n) { return *std::max_element(a, a + n); }

namespace SORTSUITE_TARGET {

unsigned short (*largestEntry)(const unsigned short*, int) = largest;

}  // namespace SORTSUITE_TARGET
