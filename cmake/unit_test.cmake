# add_unit_test(<name> SOURCES ... [LIBS ...]): a GoogleTest executable in build/tests, registered
# with CTest under the "unit" label, with the shared test helpers (tests/support) on its path.
# UNIT_TEST_BINARY names the test's own executable, for tests that run themselves as a child.
function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE UNIT_TEST_BINARY="$<TARGET_FILE:${name}>")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
