# Builds the 32-bit library and its test host in the win32 preset's folder
# (configuring it first if needed) and writes that library's outputs to
# OUTPUT, under Wine in that folder's prefix; the 64-bit library's tests
# compare their own with them.
#   cmake -DSOURCE_DIR=<source> -DWIN32_DIR=<build/win32> -DOUTPUT=<file> -P win32_library_outputs.cmake
if(NOT EXISTS "${WIN32_DIR}/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset win32 WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WIN32_DIR}" --target morvane-winhost
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(session "${SOURCE_DIR}/tests/win32/wine-session" win32 "${WIN32_DIR}/wine-prefix")
execute_process(COMMAND ${session} start OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${session} run "${WIN32_DIR}/tests/win32/morvane-winhost.exe" write-outputs
                        "${WIN32_DIR}/kv morvane2.dll" "${OUTPUT}"
                RESULT_VARIABLE status)
execute_process(COMMAND ${session} stop)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the 32-bit library's outputs could not be written: ${status}")
endif()
