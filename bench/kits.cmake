# bench_kit_json: the three kit JSON readers against nlohmann::json and RapidJSON on a 5 MB mixed document.
find_package(nlohmann_json QUIET)
find_package(RapidJSON QUIET)
if(nlohmann_json_FOUND AND RapidJSON_FOUND)
  tk_bench(bench_kit_json
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitJsonBench.cpp ${CMAKE_CURRENT_LIST_DIR}/KitJsonDocument.cpp
    DEPS analytics bannerads offerwall_tool nlohmann_json::nlohmann_json)
  target_include_directories(bench_kit_json PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
endif()
