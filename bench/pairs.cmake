# Pair sorts: textbook loops, phase kernels, lane wavefront, threaded sorts and the fork-join probe.
sortsuite_benchmark(pairs-bench SMOKE "BM_(TextbookSweeps|PhaseSweeps)$|BM_LaneWalks/|BM_EmptyRegion/threads:2/"
  SOURCES pairs-bench.cpp)
target_link_libraries(pairs-bench PRIVATE OpenMP::OpenMP_CXX)

# The serial pair kernels' rates against the array's length, up to 4,000,000 elements, and whole serial sorts.
sortsuite_benchmark(pairs-length-bench SMOKE "BM_(Textbook|Phases|LaneWalks|TiledPasses)/n:12500$"
  SOURCES pairs-length-bench.cpp)
