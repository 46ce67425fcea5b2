# Picture URLs come from servers and ad feeds: the file name the cached image view keeps a picture
# under must stay inside its folder whatever the URL text holds.
tk_fuzz(fuzz_image_cache_file_name SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImageCacheFileNameFuzz.cpp DEPS net_http)
# Gzip bodies come from servers.
tk_fuzz(fuzz_gzip_inflate SOURCE ${CMAKE_CURRENT_LIST_DIR}/GzipInflateFuzz.cpp DEPS net_http)
