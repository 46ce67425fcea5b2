# bench_banner_ads: one ad request's parameters with the script command, a click URL with its
# signal record, and query appending and HTTP dates beside libcurl's URL API and curl_getdate.
find_package(CURL QUIET)
if(CURL_FOUND)
  tk_bench(bench_banner_ads SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerAdsBench.cpp DEPS bannerads CURL::libcurl)
endif()
# bench_banner_views: the banner-ad kit's views beside a bare web view in the same run: ad answer
# to first composited frame, and the main thread's CPU of one refresh on WebKitGTK and on the test
# engine. Starts Xvfb when no display is set; the WebKitGTK figures are skipped when none can be had.
tk_bench(bench_banner_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerViewsBench.cpp DEPS bannerads pf_web tk_test_support)
# bench_banner_mraid: an ad page's "mraid.js" through the web layer's proxy, answered from the MRAID
# interceptor's memory beside the same script passed through to the fake ad server, in one run.
tk_bench(bench_banner_mraid SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerMraidBench.cpp DEPS bannerads pf_web tk_test_support)
target_compile_definitions(bench_banner_mraid PRIVATE TK_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# bench_banner_screens: a tap on a shown banner to its landing page's first composited frame in the
# kit's in-app browser beside a bare web view's load of that page, on WebKitGTK (starts Xvfb when no
# display is set; the WebKitGTK figures skipped when none can be had).
tk_bench(bench_banner_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerScreensBench.cpp DEPS bannerads pf_host pf_web tk_test_support)
