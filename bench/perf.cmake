# bench_operation_queue: an operation queue admitting four at a time with thousands waiting.
tk_bench(bench_operation_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/OperationQueueBench.cpp DEPS pf_foundation)
