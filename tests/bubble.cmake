# The fast bubble passes and batches against the textbook pass, and the three sort drivers.
sortsuite_kernel_test(bubble-kernels-test bubble-kernels-test.cpp)
