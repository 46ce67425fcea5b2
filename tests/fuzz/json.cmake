# JSON documents and gzip bodies come from servers: both readers are fuzzed.
tk_fuzz(fuzz_json_parser SOURCE ${CMAKE_CURRENT_LIST_DIR}/FuzzJsonParser.cpp DEPS net_json)
tk_fuzz(fuzz_gzip_inflate SOURCE ${CMAKE_CURRENT_LIST_DIR}/FuzzGzipInflate.cpp DEPS net_http)
