# URLs come from servers (redirects, links in replies) and from other apps (URL schemes).
tk_fuzz(fuzz_url SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/URLFuzz.cpp DEPS pf_foundation)
