tk_bench(bench_netlayer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NetLayerBench.cpp DEPS pf_net tk_test_support)
