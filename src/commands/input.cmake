# Replaying remote input events and the key-code table.
add_library(kovala_commands_input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/inject_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_injection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_code_table.cpp)
target_include_directories(kovala_commands_input PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_commands_input PUBLIC kovala_framework_core kovala_screen_state kovala_platform
                      PRIVATE kovala_inputsource)
