# bench_foundation_text: URL parsing and resolution, formatting and digests: the per-request costs
# of the HTTP client.
tk_bench(bench_foundation_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/FoundationTextBench.cpp DEPS pf_foundation)
# bench_plist: property lists, keyed archives and user defaults: the costs behind every settings change.
tk_bench(bench_plist SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlistBench.cpp DEPS pf_foundation)
# bench_run_loop: throughput of the run loop (blocks performed, timers fired).
tk_bench(bench_run_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunLoopBench.cpp DEPS pf_foundation)
# bench_operation_queue: an operation queue admitting four at a time with thousands waiting.
tk_bench(bench_operation_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/OperationQueueBench.cpp DEPS pf_foundation)
