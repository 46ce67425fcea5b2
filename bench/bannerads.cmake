# bench_bannerads: one ad request's parameters with the script command, a click URL with its
# signal record, and query appending and HTTP dates beside libcurl's URL API and curl_getdate.
find_package(CURL QUIET)
if(CURL_FOUND)
  tk_bench(bench_bannerads SOURCES ${CMAKE_CURRENT_LIST_DIR}/BannerAdsBench.cpp DEPS bannerads CURL::libcurl)
endif()
