# Display list and screen capture: the interfaces and their X11 backends.
pkg_check_modules(KOVALA_X11_CAPTURE REQUIRED IMPORTED_TARGET x11 xext xrandr xfixes)

add_library(kovala_platform_capture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11/cursor_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/shm_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x11_desktop_capturer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x11_displays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x11_error_trap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x11_monitors.cpp)
target_include_directories(kovala_platform_capture PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kovala_platform_capture PUBLIC PkgConfig::KOVALA_X11_CAPTURE)
