# bench_kit_json: the three kit JSON readers against nlohmann::json on a 5 MB mixed document.
find_package(nlohmann_json QUIET)
if(nlohmann_json_FOUND)
  tk_bench(bench_kit_json
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitJsonBench.cpp ${CMAKE_CURRENT_LIST_DIR}/KitJsonDocument.cpp
    DEPS analytics bannerads offerwall_tool nlohmann_json::nlohmann_json)
endif()
