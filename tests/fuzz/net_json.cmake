# JSON documents come from servers.
tk_fuzz(fuzz_json_parser SOURCE ${CMAKE_CURRENT_LIST_DIR}/JsonParserFuzz.cpp DEPS net_json)
