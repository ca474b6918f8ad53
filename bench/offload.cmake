# pairs-offload's sort on the host fallback against its textbook version, built with the
# program's flags (including its offload image: run with ACC_DEVICE_TYPE=host on a GPU machine).
sortsuite_benchmark(offload-bench SMOKE "/n:1000/" SOURCES offload-bench.cpp)
target_link_libraries(offload-bench PRIVATE sortsuite_offload)
