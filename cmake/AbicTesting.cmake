find_package(GTest REQUIRED)
include(GoogleTest)

# abic_add_test(NAME SOURCES... LIBS...): one GoogleTest program, its cases
# registered with CTest.  LIBS names every layer the program needs, the
# lowest last: object libraries hand their objects only to direct users.
# Discovery runs before the tests rather than at build time, so cross builds
# whose tests run under an emulator still build.
function(abic_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} abic_test_support GTest::gtest GTest::gtest_main abic_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
