# bench_coins: 10,000 coin changes through the game's coin ledger, each one on disk when it returns.
if(TARGET app)
  tk_bench(bench_coins SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoinLedgerBench.cpp DEPS app)
endif()
