# The banner-ad kit: ad-server response headers, mediation configurations, web-action URLs and
# queries, "mailto" and "sms" links, the kit's text codecs, the hidden script page's messages, and
# whole mediation walks.
tk_fuzz(fuzz_banner_headers SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerHeadersFuzz.cpp DEPS bannerads)
tk_fuzz(fuzz_banner_mediation_config SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerMediationConfigFuzz.cpp DEPS bannerads_mediation)
tk_fuzz(fuzz_banner_action_url SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerActionURLFuzz.cpp DEPS bannerads)
tk_fuzz(fuzz_banner_string_encoding SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerStringEncodingFuzz.cpp DEPS bannerads)
tk_fuzz(fuzz_banner_script_messages SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerScriptMessagesFuzz.cpp DEPS bannerads)
tk_fuzz(fuzz_banner_mediation_walk SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerMediationWalkFuzz.cpp DEPS bannerads_mediation)
tk_fuzz(fuzz_banner_click_rule SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerClickRuleFuzz.cpp DEPS bannerads)
tk_fuzz(fuzz_banner_composer_url SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerComposerURLFuzz.cpp DEPS bannerads)
# The MRAID interceptor's canonical ad-page URLs and its stash lookups by Referer.
tk_fuzz(fuzz_banner_canonical_url SOURCE ${CMAKE_CURRENT_LIST_DIR}/BannerCanonicalURLFuzz.cpp DEPS bannerads)
# The kit's own JSON reader.
tk_fuzz(fuzz_brx_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/BRXJsonFuzz.cpp DEPS bannerads)
