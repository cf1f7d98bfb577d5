# Fails unless the library holds no instruction on YMM registers: the test
# build that never chooses the AVX2 kernels must not carry them at all, so
# that the groups run against it test the SSE2 kernels whatever the CPU.
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -P check_sse2_only.cmake
execute_process(COMMAND "${OBJDUMP}" -d "${LIBRARY}" OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d \"${LIBRARY}\" failed: ${status}")
endif()
string(REGEX MATCHALL "%ymm[0-9]+" registers "${code}")
list(LENGTH registers uses)
if(NOT uses EQUAL 0)
  message(FATAL_ERROR "\"${LIBRARY}\" uses YMM registers ${uses} times")
endif()
message(STATUS "no YMM register in \"${LIBRARY}\"")
