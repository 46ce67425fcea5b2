# bench_photo_browser: the offer-wall photo browser swiped across 20 photos, one frame at a time.
if(TARGET offerwall_shared)
  tk_bench(bench_photo_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoBrowserBench.cpp DEPS offerwall_shared)
endif()
