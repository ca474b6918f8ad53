# pairs-offload's sort against its textbook version and its floors, built with the program's flags
# (its offload image included): the `host:0` rows run on the default device, the GPU where there is
# one, the `host:1` rows on the host fallback.
sortsuite_benchmark(offload-bench SMOKE "/n:1000/" SOURCES offload-bench.cpp)
target_link_libraries(offload-bench PRIVATE sortsuite_offload)
sortsuite_program_object(offload-bench-program pairs-offload offload)
sortsuite_program_object(offload-bench-program-short pairs-offload offloadShort SMALL 1000)
target_link_libraries(offload-bench PRIVATE offload-bench-program offload-bench-program-short)
