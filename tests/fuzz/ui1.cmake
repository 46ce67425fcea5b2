tk_fuzz(fuzz_image_decode SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_decode.cpp DEPS pf_ui)
