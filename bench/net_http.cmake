# bench_http: the HTTP request engine against libcurl over loopback: small GETs on one kept-alive
# connection (one at a time and four at a time) and a 200 MB download to a file.
find_package(CURL QUIET)
if(CURL_FOUND)
  tk_bench(bench_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpBench.cpp DEPS net_http tk_test_support CURL::libcurl)
endif()
# bench_http_cache: a 1 MB response from the download cache against the same response from a
# loopback server, and a 200 MB multipart upload streamed from disk (the process's peak memory).
tk_bench(bench_http_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpCacheBench.cpp DEPS net_http tk_test_support)
# bench_gzip: the gzip codecs against the gzip program on 50 MB.
tk_bench(bench_gzip SOURCES ${CMAKE_CURRENT_LIST_DIR}/GzipBench.cpp DEPS net_http)
# bench_image_view: the cached image view's grid from a loopback server and from its picture folder,
# the image cache feeding a grid, and inserts into a full image cache.
tk_bench(bench_image_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageViewBench.cpp DEPS net_http tk_test_support)
