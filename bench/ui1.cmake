tk_bench(bench_ui_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_render_bench.cpp DEPS pf_ui)
