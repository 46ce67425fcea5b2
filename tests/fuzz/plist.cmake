# Property lists and keyed archives arrive from files and from other apps' pasteboards.
# Seeds in corpus/fuzz_plist and corpus/fuzz_keyed_archive were written by PropertyList and
# KeyedArchiver from trees like those in tests/platform/foundation.
tk_fuzz(fuzz_plist SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_plist.cpp DEPS pf_foundation)
tk_fuzz(fuzz_keyed_archive SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_keyed_archive.cpp DEPS pf_foundation)
