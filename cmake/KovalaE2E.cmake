# kovala_add_e2e_test(NAME SCRIPT [NETNS]) runs a Python unittest file with the system
# interpreter (it has the gi bindings the tray fixture needs), pointed at the built binaries.
# NETNS runs it in a network namespace of its own, so fixed ports are free and no packet leaves.
function(kovala_add_e2e_test name script)
  cmake_parse_arguments(ARG "NETNS" "" "" ${ARGN})
  set(command /usr/bin/python3 -m unittest -v ${script})
  if(ARG_NETNS)
    list(JOIN command " " joined)
    set(command unshare -n -- sh -c "ip link set lo up && exec ${joined}")
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "KOVALA_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e/harness;KOVALA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
