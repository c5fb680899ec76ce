# One smoke run of a benchmark program (ctest, test build): the program runs
# with the least work its flags allow and must end with status 0 and print
# its results, and, unless it prints none by design (NO_RATIO), at least one
# ratio line ("what: 1.23"). The ratios themselves are not judged here.
#   cmake -DBENCH=<program> [-DARGS=a|b] [-DNO_RATIO=ON] -P smoke.cmake
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${BENCH} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(err)
  message("${err}")
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${BENCH} ended with ${rc}")
endif()
if(NOT out MATCHES "BM_")
  message(FATAL_ERROR "${BENCH} printed no benchmark results")
endif()
if(NOT NO_RATIO AND NOT out MATCHES ": [0-9]+\\.[0-9][0-9]\n")
  message(FATAL_ERROR "${BENCH} printed no ratio line")
endif()
