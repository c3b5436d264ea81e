# SPDX-License-Identifier: Apache-2.0
# Every test runs in its own environment under the build folder: its data, config and cache
# folders and its HOME, so no test can read or write the files of the user who runs ctest (a
# packager's plain ctest included). The "halvex_home_guard" fixture (tests/home_guard.sh) fails
# the run when anything was written into that HOME, or into the real user's Halvex folders.
# A test added with add_test gets the same with
#   set_tests_properties(NAME PROPERTIES ENVIRONMENT "${HALVEX_TEST_ENVIRONMENT}"
#                        FIXTURES_REQUIRED halvex_home_guard)
set(HALVEX_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
set(HALVEX_TEST_ENVIRONMENT
    "HALVEX_TEST_TMP=${HALVEX_TEST_TMP}"
    "XDG_DATA_HOME=${HALVEX_TEST_TMP}/data"
    "XDG_CONFIG_HOME=${HALVEX_TEST_TMP}/config"
    "XDG_CACHE_HOME=${HALVEX_TEST_TMP}/cache"
    "HOME=${HALVEX_TEST_TMP}/home")

# halvex_test_environment(TARGET [NAME=VALUE...])
# Gives every test that gtest_discover_tests found in TARGET the tests' environment (plus the
# given variables) and the HOME guard. gtest_discover_tests' own PROPERTIES cannot carry it: it
# passes them on as one flat list, so each variable after the first would be taken for a
# property name. A CTest include file that runs after the discovered tests' own sets it instead.
function(halvex_test_environment target)
  set(environment ${HALVEX_TEST_ENVIRONMENT} ${ARGN})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${file}
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
       "    ENVIRONMENT [==[${environment}]==]\n"
       "    FIXTURES_REQUIRED halvex_home_guard)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# halvex_add_gtest(NAME SOURCES src... [LIBS lib...] [TIMEOUT seconds])
# One GoogleTest executable; every test in it is registered with CTest and given a time limit,
# so a flow that never ends fails instead of running until CI's own limit.
function(halvex_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE halvex_options ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  halvex_test_environment(${name})
endfunction()
