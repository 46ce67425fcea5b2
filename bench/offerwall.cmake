# bench_offerwall_cache: the offer-wall ad cache's database layer against a bare prepared-statement
# SQLite loop (same settings, same run), and memory hits.
if(TARGET offerwall_shared)
  tk_bench(bench_offerwall_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallCacheBench.cpp DEPS offerwall_shared SQLite::SQLite3)
endif()
# bench_offerwall_url: the banner ad-request URL and the wall init URL, built and enciphered.
if(TARGET offerwall_ads)
  tk_bench(bench_offerwall_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallURLBench.cpp DEPS offerwall_ads)
endif()
# bench_offerwall_spotlight: a step of the spotlight label's sweep against a plain label's redraw of
# the same text, same run.
if(TARGET offerwall_shared)
  tk_bench(bench_offerwall_spotlight SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallSpotlightBench.cpp DEPS offerwall_shared)
endif()
# bench_offerwall_banner: the banner's content drawn from scratch at scale 2 (bar and pane), one
# frame of the cube transition between two banners, and the click-confirm overlay.
if(TARGET offerwall_ads)
  tk_bench(bench_offerwall_banner SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallBannerBench.cpp DEPS offerwall_ads)
endif()
# bench_lml_web_view: the in-app browser's bridge round trip on WebKitGTK beside the engine's own
# script-message round trip (same run), and the fake engine's gate, dispatch and reply; the wall
# beside hostile pages (the longest stop of the main thread, the round button's press to the wall
# closed). Starts Xvfb when no display is set; the WebKitGTK figures are skipped when none can be had.
if(TARGET offerwall_shared)
  tk_bench(bench_lml_web_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/LMLWebViewBench.cpp DEPS offerwall_shared pf_host pf_web tk_test_support)
endif()
# bench_offerwall_banner_refresh: one refresh of the banner view on the main thread (reply observed,
# pictures from memory, content made and swapped in, display report sent), and 1,000 refreshes'
# resident size. Pictures and the report come from a local picture server.
if(TARGET offerwall_ads)
  tk_bench(bench_offerwall_banner_refresh SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallBannerRefreshBench.cpp DEPS offerwall_ads tk_test_support)
endif()
# bench_offerwall_spot: a spot ad shown from cached pictures to its first drawn frame: on the fake
# web engine (the kit's main-thread part, and with the frame composited), and on WebKitGTK, cold (a
# child process's first web view) and warm (a later spot). Starts Xvfb when no display is set; the
# WebKitGTK figures are skipped when none can be had.
if(TARGET offerwall_ads)
  tk_bench(bench_offerwall_spot SOURCES ${CMAKE_CURRENT_LIST_DIR}/OfferwallSpotBench.cpp DEPS offerwall_ads pf_host pf_web tk_test_support)
endif()
# bench_photo_browser: the offer-wall photo browser swiped across 20 photos, one frame at a time.
if(TARGET offerwall_shared)
  tk_bench(bench_photo_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoBrowserBench.cpp DEPS offerwall_shared)
endif()
