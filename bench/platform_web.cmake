# bench_web: a small local page in the WebKit web view, from load to its first composited frame
# (a program's first view, cold and after the engine's warm-up, each in a child process; a new
# view beside a running one; the same view again, with the ratios), and compositing a 320 x 480
# web view at scale 2; a page's bridge call to the view's delegate beside the engine's own script
# message to its handler; the game's frames (wake-up lateness, frame time) while a view shows a
# page with eight spinning Web Workers, beside a quiet page. Starts Xvfb when no display is set;
# the WebKitGTK figures are skipped when none can be had.
tk_bench(bench_web SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebBench.cpp DEPS pf_web tk_test_support)
# bench_web_select: a <select> of many options as the web view's list: the menu made and the list
# shown to its first frame (2,000 to 1,000,000 options, and one group per option), a frame of
# scrolling through it, the bytes held per option; with WebKitGTK, a page's select of 2,000 to
# 500,000 options from the tap to the list on screen, and the memory that costs the game.
tk_bench(bench_web_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebSelectBench.cpp DEPS pf_web tk_test_support)
