# The web layer: request heads the engine sends to its loopback proxy.
tk_fuzz(fuzz_web_proxy_request SOURCE ${CMAKE_CURRENT_LIST_DIR}/WebProxyRequestFuzz.cpp DEPS pf_web)
