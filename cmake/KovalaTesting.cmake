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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels are set after discovery: a list of labels passed through discovery's PROPERTIES
  # arrives split, and only the first label would stick. (Discovery itself gives every test the
  # SKIP_REGULAR_EXPRESSION of GoogleTest's "[  SKIPPED ]" line, so a GTEST_SKIP shows as a skip.)
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_file}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()
