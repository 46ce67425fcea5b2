# The JSON reader and writer against nlohmann::json and RapidJSON on one 5 MB document, and the gzip codecs
# against the gzip program on 50 MB. bench_document is the shared document generator: other
# benchmarks link it to read the same bytes.
add_library(bench_document STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchDocument.cpp)
target_include_directories(bench_document PUBLIC ${PROJECT_SOURCE_DIR})

find_package(nlohmann_json 3 QUIET)
find_package(RapidJSON QUIET)
if(nlohmann_json_FOUND AND RapidJSON_FOUND)
  tk_bench(bench_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/BenchJson.cpp DEPS net_json bench_document nlohmann_json::nlohmann_json)
  target_include_directories(bench_json PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
endif()
tk_bench(bench_gzip SOURCES ${CMAKE_CURRENT_LIST_DIR}/BenchGzip.cpp DEPS net_http bench_document)
