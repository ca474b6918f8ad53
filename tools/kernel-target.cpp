// kernel-target: prints the name of the kernel target that the programs run on this CPU, for the
// CI check that each emulated CPU model picks the target it should.
#include <cstdio>

#include "kernel-targets.hpp"

int main() {
  std::printf("%s\n", kernelTargetName(activeKernelTarget()));
  return 0;
}
