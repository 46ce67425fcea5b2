# Pictures come from servers, ad feeds and files: decoding them, and animated GIFs read frame by
# frame by an image source.
tk_fuzz(fuzz_image_decode SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImageDecodeFuzz.cpp DEPS pf_ui)
tk_fuzz(fuzz_image_source SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImageSourceFuzz.cpp DEPS pf_ui)
