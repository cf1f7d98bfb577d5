# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compiler
# (g++-aarch64-linux-gnu); the tests and the build's own tools run under
# qemu-user (qemu-aarch64), with the cross compiler's runtimes as its root.
# The libraries come from Debian's arm64 packages beside the host's
# (multiarch, scripts/setup).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${triplet})

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /usr/lib/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 packages' descriptions. lv2.pc names headers
# only, the same for every architecture, so the host's copy serves, after
# the arm64 folder (lv2-dev:arm64 would stand beside the host's lv2-dev and
# make its name ambiguous to dpkg).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig:/usr/lib/x86_64-linux-gnu/pkgconfig")
