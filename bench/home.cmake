# bench_start: the game's cold start, from spawning the program to the first rendered frame of the
# home screen on the headless host (the program exits right after it), first and later launches.
tk_bench(bench_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/home/StartBench.cpp DEPS pf_foundation)
add_dependencies(bench_start tiskaverun)
target_compile_definitions(bench_start PRIVATE TISKAVERUN_PROGRAM="$<TARGET_FILE:tiskaverun>")
