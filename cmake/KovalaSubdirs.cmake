# kovala_add_subdirectories([EXCEPT name ...]) adds every folder beside this CMakeLists.txt.
# A folder without a CMakeLists.txt stops the configure step: a renamed or lost file must not
# drop a subsystem and its tests while the build stays green. EXCEPT names folders that hold
# only support files (fixtures, shared helpers).
function(kovala_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(name ${dir} NAME)
    if(name IN_LIST ARG_EXCEPT)
      continue()
    endif()
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${dir} has no CMakeLists.txt; add one or list the folder under EXCEPT")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
