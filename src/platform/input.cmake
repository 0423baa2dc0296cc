# Input simulation (XTest) and keyboard input sources (IBus).
pkg_check_modules(KOVALA_X11_INPUT REQUIRED IMPORTED_TARGET x11 xtst)
pkg_check_modules(KOVALA_IBUS REQUIRED IMPORTED_TARGET ibus-1.0 gio-2.0)

# The X11 error trap and monitor list come with the capture backend's library.
add_library(kovala_platform_input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11/xtest_input_simulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/xtest_key_map.cpp)
target_include_directories(kovala_platform_input PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_platform_input PUBLIC kovala_framework_core
                      PRIVATE kovala_platform_capture PkgConfig::KOVALA_X11_INPUT)

add_library(kovala_platform_input_sources STATIC ${CMAKE_CURRENT_LIST_DIR}/ibus/ibus_input_sources.cpp)
target_include_directories(kovala_platform_input_sources PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_platform_input_sources PRIVATE PkgConfig::KOVALA_IBUS)
