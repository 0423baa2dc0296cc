# kovala_add_e2e_test(NAME SCRIPT) runs a Python unittest file with the system interpreter (it has
# the gi bindings the tray fixture needs), pointed at the built binary.
function(kovala_add_e2e_test name script)
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m unittest -v ${script}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "KOVALA_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e/harness;KOVALA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
