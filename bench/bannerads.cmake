# bench_bannerads: one ad request's parameters with the script command, a click URL with its
# signal record, and query appending and HTTP dates beside libcurl's URL API and curl_getdate.
find_package(CURL QUIET)
if(CURL_FOUND)
  tk_bench(bench_bannerads SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerAdsBench.cpp DEPS bannerads CURL::libcurl)
endif()
# bench_banner_views: the banner-ad kit's views beside a bare web view in the same run: ad answer
# to first composited frame, and the main thread's CPU of one refresh on WebKitGTK and on the test
# engine. Starts Xvfb when no display is set.
tk_bench(bench_banner_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerViewsBench.cpp DEPS bannerads pf_web tk_test_support)
