# The store kit's lenient Base64 decoder.
tk_fuzz(fuzz_base64 SOURCE ${CMAKE_CURRENT_LIST_DIR}/Base64Fuzz.cpp DEPS store)
