# Builds the native reference writer (WRITER, the machine's by default) in
# the native preset's folder (configuring it first if needed) and writes the
# native outputs to OUTPUT.
#   cmake -DSOURCE_DIR=<source> -DNATIVE_DIR=<build/native> -DOUTPUT=<file> [-DWRITER=<target>] -P native_outputs.cmake
if(NOT WRITER)
  set(WRITER morvane-reference-outputs)
endif()
if(NOT EXISTS "${NATIVE_DIR}/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset native WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${NATIVE_DIR}" --target "${WRITER}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${NATIVE_DIR}/tests/${WRITER}" "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
