// The data cache sizes of the machine, by which the serial pair sort picks its walk over the rows
// and the strips of its tiled passes.
#pragma once

#include <unistd.h>

// Data cache sizes in bytes.
struct CacheBytes {
  long level1, level2;
};

// The machine's level-1 data and level-2 cache sizes; 32 KiB and 256 KiB where the system does not
// say, the smallest that current x86-64 and Arm server cores have.
inline CacheBytes machineCaches() {
  static const CacheBytes caches = [] {
    const long level1 = sysconf(_SC_LEVEL1_DCACHE_SIZE), level2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return CacheBytes{level1 > 0 ? level1 : 32L << 10, level2 > 0 ? level2 : 256L << 10};
  }();
  return caches;
}
