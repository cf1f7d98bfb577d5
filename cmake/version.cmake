# The release number, from project(... VERSION), and the licence (LICENSE),
# for everything that carries them: morvane_version.h (the render tool, the
# LV2 description), each Windows library's VERSIONINFO resource and the
# packages.
set(MORVANE_RELEASE_DATE 2026-12-25)
set(MORVANE_LICENSE ISC)
set(MORVANE_LICENSE_URI https://spdx.org/licenses/ISC)
set(MORVANE_COPYRIGHT "Copyright (c) 2026 kv")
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

# The same for the scripts that package the release (scripts/package).
file(WRITE ${PROJECT_BINARY_DIR}/release-facts.sh
  "version='${PROJECT_VERSION}'\nlicense_notice='${MORVANE_COPYRIGHT}, ${MORVANE_LICENSE} licence'\n")
