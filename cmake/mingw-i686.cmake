# Cross build for 32-bit Windows with Debian's i686-w64-mingw32 compiler
# (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
