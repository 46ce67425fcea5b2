# bench_net_layer: response parsing and loopback fetches.
tk_bench(bench_net_layer SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetLayerBench.cpp DEPS pf_net tk_test_support)
# bench_url_connection: a small GET on a kept-alive loopback connection through pf::URLConnection
# (asynchronous and synchronous) beside the same request through HttpRequest, in one run.
tk_bench(bench_url_connection SOURCES ${CMAKE_CURRENT_LIST_DIR}/URLConnectionBench.cpp DEPS net_http pf_net tk_test_support)
