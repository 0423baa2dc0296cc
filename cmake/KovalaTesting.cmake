# kovala_add_test(NAME SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable registered with CTest. Label "unit" runs under ASan+UBSan in CI,
# "threaded" also under TSan, "e2e" only in the full (GUI) build.
function(kovala_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # The properties pass through several list expansions on their way into the discovered tests'
  # script; each halves the backslashes, so "unit;threaded" survives only escaped this deep.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" _labels "${ARG_LABELS}")
  gtest_discover_tests(${name} PROPERTIES LABELS "${_labels}" DISCOVERY_TIMEOUT 60)
endfunction()
