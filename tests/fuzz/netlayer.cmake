tk_fuzz(fuzz_http_response SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/HttpResponseFuzz.cpp DEPS pf_net)
