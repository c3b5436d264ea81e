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
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "HALVEX_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()
