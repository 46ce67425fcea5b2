# What reaches the analytics kit from outside: server replies, its crash-record and cache files.
tk_fuzz(fuzz_analytics_config_reply SOURCE ${CMAKE_CURRENT_LIST_DIR}/AnalyticsConfigReplyFuzz.cpp DEPS analytics)
tk_fuzz(fuzz_analytics_crash_record SOURCE ${CMAKE_CURRENT_LIST_DIR}/AnalyticsCrashRecordFuzz.cpp DEPS analytics)
tk_fuzz(fuzz_analytics_cache_file SOURCE ${CMAKE_CURRENT_LIST_DIR}/AnalyticsCacheFileFuzz.cpp DEPS analytics)
# The kit's own JSON reader.
tk_fuzz(fuzz_analytics_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/AnalyticsJsonFuzz.cpp DEPS analytics)
