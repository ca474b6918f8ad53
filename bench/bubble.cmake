# Bubble passes and batches against the textbook pass at N = 100,000, and the whole bubble sorts
# against textbook sorts with the same stop rules; the smoke run takes the single calls only.
sortsuite_benchmark(bubble-bench SMOKE "^BM_(Pass|Batch).*/0$" SOURCES bubble-bench.cpp)
# The bubble programs' own sorts, and their instrumented builds for the passes they make.
foreach(program IN ITEMS fixed flagged scan)
  sortsuite_program_object(bubble-bench-${program} bubble-${program} ${program})
  target_link_libraries(bubble-bench PRIVATE bubble-bench-${program})
  add_dependencies(bubble-bench instrumented-bubble-${program})
endforeach()
