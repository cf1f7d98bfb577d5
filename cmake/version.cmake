# The release number, from project(... VERSION), for everything that carries
# it: morvane_version.h (the render tool, the LV2 description) and, in the
# Windows builds, each library's VERSIONINFO resource.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/morvane_version.h @ONLY)
add_library(morvane_version INTERFACE)
target_include_directories(morvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

if(WIN32)
  # The width the Windows library's description names.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MORVANE_LIBRARY_WIDTH 64-bit)
  else()
    set(MORVANE_LIBRARY_WIDTH 32-bit)
  endif()
endif()
