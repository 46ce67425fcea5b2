# The platform UI's own benchmarks.
tk_bench(bench_tap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui2/TapBench.cpp DEPS pf_host)
tk_bench(bench_table_scroll SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui2/TableScrollBench.cpp DEPS pf_host)
