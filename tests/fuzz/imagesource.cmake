tk_fuzz(fuzz_image_source SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_source.cpp DEPS pf_ui)
