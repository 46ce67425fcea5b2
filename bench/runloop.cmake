# bench_runloop: throughput of the run loop (blocks performed, timers fired).
tk_bench(bench_runloop SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunLoopBench.cpp DEPS pf_foundation)
