# bench_audio_player: the pronunciation player streaming an MP3 from a loopback server, against
# libmpg123 decoding the same bytes in memory; first PCM and memory growth as counters.
if(TARGET tk_test_support)
  tk_bench(bench_audio_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioPlayerBench.cpp DEPS pf_media tk_test_support)
endif()
