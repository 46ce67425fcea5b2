# bench_share: a share's send plus the answer's receive through the share kit, against plain
# pasteboard writes of the same bytes.
if(TARGET share)
  tk_bench(bench_share SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareBench.cpp DEPS share)
endif()
