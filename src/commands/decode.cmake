# The input event's decoder, the value descriptions of refusal texts and the monitor record.
# Qt-free, so it builds under the sanitizers.
add_library(kovala_commands_decode STATIC
  ${CMAKE_CURRENT_LIST_DIR}/value_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_input_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_info.cpp)
target_include_directories(kovala_commands_decode PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_commands_decode PUBLIC kovala_framework_core)
