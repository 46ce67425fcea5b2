# bench_analytics: events recorded on the main thread, and a 10,000-event upload body built and
# deflated, beside nlohmann::json and compress2 on the same document.
find_package(nlohmann_json QUIET)
if(nlohmann_json_FOUND AND TARGET analytics)
  tk_bench(bench_analytics SOURCES ${CMAKE_CURRENT_LIST_DIR}/AnalyticsBench.cpp DEPS analytics nlohmann_json::nlohmann_json ZLIB::ZLIB)
endif()
