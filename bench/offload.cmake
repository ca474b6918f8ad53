# pairs-offload's sort against its textbook version and its floors, built with the program's flags
# (its offload image included): the `host:0` rows run on the default device, the GPU where there is
# one, the `host:1` rows on the host fallback. The host floor is the program's sort built without
# OpenACC; the counts are those of its instrumented builds at both lengths. Every copy's array
# starts on a 64-byte boundary: where the linker puts a 200 KB array decides whether the vectors
# split cache lines (a third of the sort's time on a CPU with 64-byte vectors), which the ratio of
# the sort to its floor must not measure.
sortsuite_benchmark(offload-bench SMOKE "/n:1000/" SOURCES offload-bench.cpp)
target_link_libraries(offload-bench PRIVATE sortsuite_offload)
set(aligned REPLACE "Element A[N];" "alignas(64) Element A[N];")
sortsuite_program_object(offload-bench-program pairs-offload offload ${aligned})
sortsuite_program_object(offload-bench-program-short pairs-offload offloadShort SMALL 1000 ${aligned})
sortsuite_program_object(offload-bench-host pairs-offload offloadHost WITHOUT_OPENACC ${aligned})
sortsuite_program_object(offload-bench-host-short pairs-offload offloadHostShort SMALL 1000 WITHOUT_OPENACC ${aligned})
target_link_libraries(offload-bench PRIVATE offload-bench-program offload-bench-program-short offload-bench-host
  offload-bench-host-short)
sortsuite_instrumented_program(offload-bench-counts-short pairs-offload ${PROJECT_SOURCE_DIR}/programs/pairs-offload.cpp
  ${PROJECT_BINARY_DIR}/bin/instrumented-n1000 SMALL 1000 LARGE ${SORTSUITE_N_LARGE})
add_dependencies(offload-bench instrumented-pairs-offload offload-bench-counts-short)
