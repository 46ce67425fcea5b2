# bench_http_cache: a 1 MB response from the download cache against the same response from a
# loopback server, and a 200 MB multipart upload streamed from disk (the process's peak memory).
tk_bench(bench_http_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpCacheBench.cpp DEPS net_http tk_test_support)
