# Fails unless the library's VERSIONINFO resource carries the release
# number, in its fixed part (FILEVERSION, PRODUCTVERSION) and in its texts,
# with the product's name, its licence and a description of this width's
# library.
#   cmake -DLIBRARY=<dll> -DVERSION=<x.y.z> -DWIDTH=<32-bit|64-bit> -DLEGAL=<text> -P check_version_info.cmake
cmake_policy(SET CMP0007 NEW)
# The resource's texts are UTF-16; binutils' strings reads them.
execute_process(COMMAND strings -el -n 3 "${LIBRARY}" OUTPUT_VARIABLE texts COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ";" "," texts "${texts}")
string(REPLACE "\n" ";" texts "${texts}")
foreach(expected "FileVersion" "ProductVersion" "${VERSION}" "ProductName" "kv morvane2"
                 "OriginalFilename" "kv morvane2.dll" "LegalCopyright" "${LEGAL}"
                 "kv morvane2 transient shaper (${WIDTH} host library)")
  list(FIND texts "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "\"${expected}\" is not among the library's version texts: ${texts}")
  endif()
endforeach()

# VS_FIXEDFILEINFO: its signature, the structure's version, then the file's
# and the product's versions as (minor, major) and (0, patch) 16-bit words,
# little-endian.
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
function(word16 value out)
  math(EXPR low "${value} % 256")
  math(EXPR high "${value} / 256")
  math(EXPR low "${low}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR high "${high}" OUTPUT_FORMAT HEXADECIMAL)
  foreach(b low high)
    string(REPLACE "0x" "" ${b} "${${b}}")
    string(LENGTH "${${b}}" n)
    if(n EQUAL 1)
      set(${b} "0${${b}}")
    endif()
  endforeach()
  set(${out} "${low}${high}" PARENT_SCOPE)
endfunction()
word16(${major} major_hex)
word16(${minor} minor_hex)
word16(${patch} patch_hex)
set(number "${minor_hex}${major_hex}0000${patch_hex}")
file(READ "${LIBRARY}" bytes HEX)
if(NOT bytes MATCHES "bd04effe00000100${number}${number}")
  message(FATAL_ERROR "the library's fixed version is not ${VERSION}")
endif()
message(STATUS "version ${VERSION} in the file's properties")
