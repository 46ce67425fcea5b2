# bench_http: the HTTP request engine against libcurl over loopback: small GETs on one kept-alive
# connection (one at a time and four at a time) and a 200 MB download to a file.
find_package(CURL QUIET)
if(CURL_FOUND)
  tk_bench(bench_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpBench.cpp DEPS net_http tk_test_support CURL::libcurl)
endif()
