# cmake -DCOMMAND=<program>|<arg>|... -DEXPECTED=<text> -P expect_failure.cmake
# Passes when the command fails and its output holds EXPECTED.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the command succeeded:\n${out}${err}")
endif()
string(FIND "${out}${err}" "${EXPECTED}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the output does not hold \"${EXPECTED}\":\n${out}${err}")
endif()
message(STATUS "failed as expected: ${err}")
