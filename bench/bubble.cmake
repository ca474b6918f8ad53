# Bubble passes and batches against the textbook pass at N = 100,000, and the whole bubble sorts
# against textbook sorts with the same stop rules; the smoke run takes the single calls only.
sortsuite_benchmark(bubble-bench SMOKE "^BM_(Pass|Batch).*/0$" SOURCES bubble-bench.cpp)
