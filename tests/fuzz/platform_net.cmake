# Response bytes come from servers: the HTTP response parser, whole and split.
tk_fuzz(fuzz_http_response SOURCE ${CMAKE_CURRENT_LIST_DIR}/HttpResponseFuzz.cpp DEPS pf_net)
# Response heads come from servers: what URL responses and the URL cache read from their fields
# (type and charset, length, file name, cache lifetimes, validators) is fuzzed.
tk_fuzz(fuzz_url_response SOURCE ${CMAKE_CURRENT_LIST_DIR}/URLResponseFuzz.cpp DEPS pf_net)
