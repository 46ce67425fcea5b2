# The kits' own JSON readers and the store's lenient Base64 decoder.
tk_fuzz(fuzz_analytics_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_analytics_json.cpp DEPS analytics)
tk_fuzz(fuzz_lml_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_lml_json.cpp DEPS offerwall_tool)
tk_fuzz(fuzz_brx_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_brx_json.cpp DEPS bannerads)
tk_fuzz(fuzz_base64 SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_base64.cpp DEPS store)
