# bench_json: the JSON reader and writer against nlohmann::json and RapidJSON on one 5 MB document.
find_package(nlohmann_json 3 QUIET)
find_package(RapidJSON QUIET)
if(nlohmann_json_FOUND AND RapidJSON_FOUND)
  tk_bench(bench_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/JsonBench.cpp DEPS net_json nlohmann_json::nlohmann_json)
  target_include_directories(bench_json PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
endif()
