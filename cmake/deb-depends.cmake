# Run by CPack on the staged files (CPACK_PRE_BUILD_SCRIPTS): the package's
# Depends, from dpkg-shlibdeps over every ELF file it holds. CPack's own run
# of it (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) would also take the CLAP file in
# /usr/lib/clap for a library of ldconfig's paths and give the package
# maintainer scripts calling ldconfig, which nothing here needs.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files "")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${file}")
  endif()
endforeach()
# dpkg-shlibdeps reads a debian/control from where it runs.
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${scratch}/debian")
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${shlibs}")
