# Authentication challenges and NTLM messages come from servers and proxies.
tk_fuzz(fuzz_http_auth SOURCE ${CMAKE_CURRENT_LIST_DIR}/HttpAuthFuzz.cpp DEPS pf_security)
