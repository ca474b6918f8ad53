// The level-1 data cache size of the machine, by which the serial pair sort picks its walk over the
// rows and the strips of its tiled passes.
#pragma once

#include <unistd.h>

// The machine's level-1 data cache in bytes; 32 KiB where the system does not say, the smallest that
// current x86-64 and Arm server cores have.
inline long machineLevel1() {
  static const long level1 = [] {
    const long bytes = sysconf(_SC_LEVEL1_DCACHE_SIZE);
    return bytes > 0 ? bytes : 32L << 10;
  }();
  return level1;
}
