# What the messaging app leaves on the share pasteboards, and the answer URLs it opens.
tk_fuzz(fuzz_share_message SOURCE ${CMAKE_CURRENT_LIST_DIR}/ShareMessageFuzz.cpp DEPS share)
