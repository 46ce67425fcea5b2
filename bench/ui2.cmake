# The platform UI's own benchmarks.
tk_bench(bench_tap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui2/TapBench.cpp DEPS pf_host)
tk_bench(bench_table_scroll SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui2/TableScrollBench.cpp DEPS pf_host)
# With the game: a coin shop pack's tap to the frame with the progress panel, against the fake store.
if(TARGET app)
  target_sources(bench_tap PRIVATE ${CMAKE_CURRENT_LIST_DIR}/play/ShopTapBench.cpp)
  target_link_libraries(bench_tap PRIVATE app pf_store tk_test_support)
endif()
