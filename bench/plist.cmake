# Property lists, keyed archives and user defaults: the costs behind every settings change.
tk_bench(bench_plist SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlistBench.cpp DEPS pf_foundation)
