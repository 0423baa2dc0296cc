# The command that runs one Python unittest file of the working directory with the system
# interpreter (it has the gi bindings the tray fixture needs). It ends with
# KOVALA_E2E_SKIP_CODE when a test was skipped, so CTest shows a skip, never a pass.
set(KOVALA_E2E_PYTHON /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/e2e/harness/run_unittest.py)
set(KOVALA_E2E_SKIP_CODE 77)

# kovala_add_e2e_test(NAME SCRIPT) runs a Python unittest file pointed at the built binaries, in
# a network namespace of its own (root is needed for it): fixed ports are free and no packet
# leaves the machine.
function(kovala_add_e2e_test name script)
  list(JOIN KOVALA_E2E_PYTHON " " python)
  add_test(NAME ${name}
           COMMAND unshare -n -- sh -c "ip link set lo up && exec ${python} ${script}"
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
    SKIP_RETURN_CODE ${KOVALA_E2E_SKIP_CODE}
    ENVIRONMENT "KOVALA_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e/harness;KOVALA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
