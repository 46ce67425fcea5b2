# tk_library(<target> [DEPS <targets>...])
#   A static library of every .cpp in the calling folder (not its sub-folders, which are folders
#   of their own). Headers are included from the project root: #include "platform/foundation/Value.h".
function(tk_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# The locale every test program runs in: one that writes numbers with a decimal comma and whose
# case rules differ from ASCII's (Turkish: 'I' does not lower-case to 'i'), so that nothing written,
# read or compared for a peer or a file can follow the process locale unnoticed. Each test program
# sets its process locale from the environment at start, as a desktop toolkit does. Both locales
# below are compiled into the build folder (the machine needs none installed); a German run:
# -DTK_TEST_LOCALE=de_DE.UTF-8, or TK_TEST_LOCALE=de_DE.UTF-8 in the environment of one run (a
# test program run directly, or ctest). Any other locale works once compiled into
# TK_TEST_LOCALE_DIR with localedef (README); a program whose locale is not there runs in the C
# locale, which the test environment's check fails. A program ignores the LC_ALL a shell sets.
set(TK_TEST_LOCALE "tr_TR.UTF-8" CACHE STRING "The process locale of every test program")
set(TK_TEST_LOCALE_DIR "${PROJECT_BINARY_DIR}/test-locales")
set(tk_locale_outputs)
foreach(locale tr_TR de_DE)
  set(out "${TK_TEST_LOCALE_DIR}/${locale}.UTF-8")
  # localedef ends with status 1 when it only warned; the locale is then written all the same.
  add_custom_command(OUTPUT "${out}/LC_CTYPE"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TK_TEST_LOCALE_DIR}"
    COMMAND sh -c "localedef -i ${locale} -f UTF-8 '${out}' || [ $? -eq 1 ]"
    VERBATIM)
  list(APPEND tk_locale_outputs "${out}/LC_CTYPE")
endforeach()
add_custom_target(tk_test_locales ALL DEPENDS ${tk_locale_outputs})

# The environment every test runs in: data homes inside the build folder, so that no test writes
# into the user's own folders, whatever the user's environment names (the app home and the device
# folder are named, the others default to folders of $XDG_DATA_HOME), and the test locale above.
# tests/check-test-environment.py checks that each registered test gets all of it.
set(TK_TEST_ENVIRONMENT
  "TK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "TK_BUILD_DIR=${PROJECT_BINARY_DIR}"
  "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home"
  "TISKAVERUN_HOME=${PROJECT_BINARY_DIR}/test-data-home/tiskaverun"
  "PF_DEVICE_HOME=${PROJECT_BINARY_DIR}/test-data-home/pf-device"
  "LOCPATH=${TK_TEST_LOCALE_DIR}"
  "LC_ALL=${TK_TEST_LOCALE}")

# tk_test(<label> [DEPS <targets>...])
#   One gtest program of every .cpp in the calling test folder, its tests registered with CTest
#   under <label> (the top-level source folder: platform, net, app, ...), in TK_TEST_ENVIRONMENT.
function(tk_test label)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A program run directly gets CTest's environment too (the file sets what is not set).
  set(direct "${PROJECT_SOURCE_DIR}/tests/support/environment/DirectRunEnvironment.cpp")
  set_source_files_properties(${direct} PROPERTIES COMPILE_DEFINITIONS
    "TK_DIRECT_RUN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";TK_DIRECT_RUN_BUILD_DIR=\"${PROJECT_BINARY_DIR}\";TK_DIRECT_RUN_LOCALE_DIR=\"${TK_TEST_LOCALE_DIR}\";TK_DIRECT_RUN_LOCALE=\"${TK_TEST_LOCALE}\"")
  add_executable(${name} ${sources} ${direct})
  add_dependencies(${name} tk_test_locales)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} TIMEOUT 300 DISCOVERY_TIMEOUT 60)
  # The environment cannot go with the PROPERTIES above: gtest_discover_tests splits a list value
  # into words on its way to CTest, and only the first item would arrive. A file CTest reads after
  # the discovered tests sets it on each of them instead.
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${file}"
    "if(NOT \"\${${name}_TESTS}\" STREQUAL \"\")\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${TK_TEST_ENVIRONMENT}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# tk_fuzz(<target> SOURCE <file> [DEPS <targets>...])
function(tk_fuzz target)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCE})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TK_FUZZ_TARGETS ${target})
endfunction()

# tk_bench(<target> SOURCES <files>... [DEPS <targets>...])
function(tk_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tk_bench_support benchmark::benchmark)
endfunction()
