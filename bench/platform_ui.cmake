# The platform UI's own benchmarks.
# bench_ui_render: a full redraw of the game screen's view tree.
tk_bench(bench_ui_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/UIRenderBench.cpp DEPS pf_ui)
# bench_drawing: the 3-D layers (a cube transition's frame) and the map view scrolling.
tk_bench(bench_drawing SOURCES ${CMAKE_CURRENT_LIST_DIR}/DrawingBench.cpp DEPS pf_map)
tk_bench(bench_tap SOURCES ${CMAKE_CURRENT_LIST_DIR}/TapBench.cpp DEPS pf_host)
tk_bench(bench_table_scroll SOURCES ${CMAKE_CURRENT_LIST_DIR}/TableScrollBench.cpp DEPS pf_host)
# With the game: a coin shop pack's tap to the frame with the progress panel, against the fake store.
if(TARGET app)
  target_sources(bench_tap PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TapShop.cpp)
  target_link_libraries(bench_tap PRIVATE app pf_store tk_test_support)
endif()
