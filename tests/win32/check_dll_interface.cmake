# Fails unless the library exports exactly GetInfo and CreateMachine, by name
# and undecorated, and imports from KERNEL32.dll, USER32.dll and msvcrt.dll
# only (the About box being USER32's MessageBoxA).
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -P check_dll_interface.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p \"${LIBRARY}\" failed: ${status}")
endif()

function(expect_list what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: [${actual}], expected [${expected}]")
  endif()
  message(STATUS "${what}: ${actual}")
endfunction()

string(REGEX MATCHALL "\tDLL Name: [^\n]+" lines "${dump}")
list(TRANSFORM lines REPLACE "\tDLL Name: " "")
expect_list("imported DLLs" "${lines}" "KERNEL32.dll;USER32.dll;msvcrt.dll")

string(REGEX MATCHALL "\t\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA" addresses "${dump}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" names "${table}")
list(TRANSFORM names REPLACE "^\t\\[ *[0-9]+\\] " "")
expect_list("exported names" "${names}" "CreateMachine;GetInfo")
list(LENGTH addresses exports)
if(NOT exports EQUAL 2)
  message(FATAL_ERROR "${exports} exports in the address table, expected 2 (none by ordinal only)")
endif()

string(REGEX MATCH "DLL Name: USER32.dll\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)+" user32 "${dump}")
string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" functions "${user32}")
list(TRANSFORM functions REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "")
expect_list("USER32 functions" "${functions}" "MessageBoxA")
