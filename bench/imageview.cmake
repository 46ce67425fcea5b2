# bench_imageview: the cached image view's grid from a loopback server and from its picture folder,
# the image cache feeding a grid, and inserts into a full image cache.
tk_bench(bench_imageview SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageViewBench.cpp DEPS net_http tk_test_support)
