# A cross build (Windows) finds no GoogleTest of its target on the build
# machine: it builds one from the sources Debian ships instead, offline.
set(ABIC_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources, built with the project when cross-compiling")
if(CMAKE_CROSSCOMPILING AND WIN32)
  if(NOT EXISTS "${ABIC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "no GoogleTest sources in ${ABIC_GOOGLETEST_SOURCE_DIR} "
                        "(scripts/install-deps installs them)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ABIC_GOOGLETEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# abic_add_test(NAME SOURCES... LIBS...): one GoogleTest program, its cases
# registered with CTest.  LIBS names every layer the program needs, the
# lowest last: object libraries hand their objects only to direct users.
# On Windows every program lands beside the DLL (CMAKE_RUNTIME_OUTPUT_DIRECTORY)
# and runs under the cross-compiling emulator, Wine.
# Discovery runs before the tests rather than at build time, so cross builds
# whose tests run under an emulator still build.
function(abic_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} abic_test_support GTest::gtest GTest::gtest_main abic_warnings)
  # The layers' objects are linked in, not the DLL: no dllimport.
  target_compile_definitions(${name} PRIVATE ABIC_STATIC)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# abic_skip_test(NAME REASON...): a test that needs an optional compiler,
# tool or package is registered only when a trial at configure time shows
# that it works; otherwise configure says, in one line, what was left out
# and why.
function(abic_skip_test name)
  list(JOIN ARGN "" reason)
  message(STATUS "abic: test ${name} skipped: ${reason}")
endfunction()
