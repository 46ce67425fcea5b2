# The platform's map under any regions, centres, spans, pins and points: bounded work, the camera in
# range, tiles of the world, drawings that end.
tk_fuzz(fuzz_map_view SOURCE ${CMAKE_CURRENT_LIST_DIR}/MapViewFuzz.cpp DEPS pf_map)
