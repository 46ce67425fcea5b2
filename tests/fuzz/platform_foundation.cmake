# URLs come from servers (redirects, links in replies) and from other apps (URL schemes).
tk_fuzz(fuzz_url SOURCE ${CMAKE_CURRENT_LIST_DIR}/URLFuzz.cpp DEPS pf_foundation)
# Property lists and keyed archives arrive from files and from other apps' pasteboards.
# Seeds in corpus/fuzz_plist and corpus/fuzz_keyed_archive were written by PropertyList and
# KeyedArchiver from trees like those in tests/platform/foundation.
tk_fuzz(fuzz_plist SOURCE ${CMAKE_CURRENT_LIST_DIR}/PlistFuzz.cpp DEPS pf_foundation)
tk_fuzz(fuzz_keyed_archive SOURCE ${CMAKE_CURRENT_LIST_DIR}/KeyedArchiveFuzz.cpp DEPS pf_foundation)
