# bench_play: on the game screen, a tap on a letter key to the next rendered frame (target: under 4 ms).
if(TARGET app)
  tk_bench(bench_play SOURCES ${CMAKE_CURRENT_LIST_DIR}/play/PlayTapBench.cpp DEPS app pf_host)
endif()
