# The offer-wall kit's inputs from outside: link and query texts and colours from ad pages, the
# key-value file on disk, and the launch reply's configuration.
tk_fuzz(fuzz_lml_text_helpers SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMLTextHelpersFuzz.cpp DEPS offerwall_tool)
tk_fuzz(fuzz_lml_key_value_file SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMLKeyValueFileFuzz.cpp DEPS offerwall_shared)
tk_fuzz(fuzz_lml_online_config SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMLOnlineConfigFuzz.cpp DEPS offerwall_shared)
# The in-app browser's bridge URLs from any page: parsing, the callback check and the reply script.
tk_fuzz(fuzz_lml_web_view_command_url SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMLWebViewCommandURLFuzz.cpp DEPS offerwall_shared)
# The ad services' server replies (each model, the offer app record, the launch reply) and the
# detection list on disk.
tk_fuzz(fuzz_lm_replies SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMRepliesFuzz.cpp DEPS offerwall_ads)
# What a banner ad's click does from its open type, target and pictures (arbitrary ad fields).
tk_fuzz(fuzz_lmad_banner_click_plan SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMADBannerClickPlanFuzz.cpp DEPS offerwall_ads)
# "lumo://wall" calls from any page into the wall dialog's dispatch, on the fake web engine.
tk_fuzz(fuzz_lmad_wall_web_view_call SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMADWallWebViewCallFuzz.cpp DEPS offerwall_ads pf_host)
# The kit's own JSON reader.
tk_fuzz(fuzz_lml_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/LMLJsonFuzz.cpp DEPS offerwall_tool)
