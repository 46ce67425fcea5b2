# URL parsing and resolution, formatting and digests: the per-request costs of the HTTP client.
tk_bench(bench_foundation_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FoundationTextBench.cpp DEPS pf_foundation)
