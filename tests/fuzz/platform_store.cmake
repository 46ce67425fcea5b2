# The store layer's reading of the store service's replies and of its own transaction file.
tk_fuzz(fuzz_store_reply SOURCE ${CMAKE_CURRENT_LIST_DIR}/StoreReplyFuzz.cpp DEPS pf_store)
