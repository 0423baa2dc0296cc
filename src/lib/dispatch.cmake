# The command table and argument binding, Qt-free so they build under the sanitizers.
# The handlers (inject_input, request_permissions, start/stop_screen_publish) come from the input
# and screen libraries that the program links beside this one; the unit tests link doubles.
add_library(kovala_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_command.cpp)
target_include_directories(kovala_dispatch PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_dispatch PUBLIC kovala_commands_decode kovala_framework_core
                      kovala_screen_state)
