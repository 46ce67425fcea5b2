# What reaches the analytics kit from outside: server replies, its crash-record and cache files.
tk_fuzz(fuzz_analytics_config_reply SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_analytics_config_reply.cpp DEPS analytics)
tk_fuzz(fuzz_analytics_crash_record SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_analytics_crash_record.cpp DEPS analytics)
tk_fuzz(fuzz_analytics_cache_file SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_analytics_cache_file.cpp DEPS analytics)
