# Pair sorts: textbook loops, phase kernels, lane wavefront, threaded sorts and the fork-join probe.
sortsuite_benchmark(pairs-bench SMOKE "BM_(TextbookSweeps|PhaseSweeps)$|BM_LaneWalks/|BM_EmptyRegion/threads:2/"
  SOURCES pairs-bench.cpp)
target_link_libraries(pairs-bench PRIVATE OpenMP::OpenMP_CXX)
# The programs' own sorts, and pairs-reduction with its flag a plain local (the layout it had before).
sortsuite_program_object(pairs-bench-serial pairs-serial serial)
sortsuite_program_object(pairs-bench-shared pairs-shared shared)
sortsuite_program_object(pairs-bench-reduction pairs-reduction reduction)
sortsuite_program_object(pairs-bench-plain-flag pairs-reduction plainFlag
  REPLACE "FlagLine line;\n  std::int8_t& swapped = line.flag;" "std::int8_t swapped;")
target_link_libraries(pairs-bench PRIVATE pairs-bench-serial pairs-bench-shared pairs-bench-reduction
  pairs-bench-plain-flag)
add_dependencies(pairs-bench instrumented-pairs-serial)

# The serial pair kernels' rates against the array's length, up to 4,000,000 elements, and whole serial sorts.
sortsuite_benchmark(pairs-length-bench SMOKE "BM_(Textbook|Phases|LaneWalks|TiledPasses)/n:12500$"
  SOURCES pairs-length-bench.cpp)
foreach(length IN ITEMS 100000 200000 300001)
  sortsuite_program_object(pairs-length-bench-serial-${length} pairs-serial serial${length} SMALL ${length})
  target_link_libraries(pairs-length-bench PRIVATE pairs-length-bench-serial-${length})
endforeach()
