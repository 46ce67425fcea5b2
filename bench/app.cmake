# The game's benchmarks (the game library is left out of some builds).
# bench_start: the game's cold start, from spawning the program to the first rendered frame of the
# home screen on the headless host (the program exits right after it), first and later launches.
tk_bench(bench_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartBench.cpp DEPS pf_foundation)
add_dependencies(bench_start tiskaverun)
target_compile_definitions(bench_start PRIVATE TISKAVERUN_PROGRAM="$<TARGET_FILE:tiskaverun>")
if(TARGET app)
  # bench_play: on the game screen, a tap on a letter key to the next rendered frame (target: under 4 ms).
  tk_bench(bench_play SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayBench.cpp DEPS app pf_host)
  # bench_coin_ledger: 10,000 coin changes through the game's coin ledger, each one on disk when it returns.
  tk_bench(bench_coin_ledger SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoinLedgerBench.cpp DEPS app)
  # bench_still_screens: the game in its window at rest (home, a level waiting, the coin shop, an
  # alert), under a virtual X server: processor time and frames drawn over 10 s each, and the frames
  # a second of an animation (target: under 1 % of a processor at rest, animations at 60 a second).
  tk_bench(bench_still_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/StillScreensBench.cpp DEPS app pf_host pf_store tk_test_support)
endif()
