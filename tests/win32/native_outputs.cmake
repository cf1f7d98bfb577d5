# Builds the native reference writer in the native preset's folder
# (configuring it first if needed) and writes the native outputs to OUTPUT.
#   cmake -DSOURCE_DIR=<source> -DNATIVE_DIR=<build/native> -DOUTPUT=<file> -P native_outputs.cmake
if(NOT EXISTS "${NATIVE_DIR}/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset native WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${NATIVE_DIR}" --target morvane-reference-outputs
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${NATIVE_DIR}/tests/morvane-reference-outputs" "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
