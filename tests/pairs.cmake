sortsuite_kernel_test(pair-kernels-test pair-kernels-test.cpp)
target_link_libraries(pair-kernels-test PRIVATE OpenMP::OpenMP_CXX)
