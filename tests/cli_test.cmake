# cmake -DTOOL=beacon-record -DDATA=tests/data -P cli_test.cmake
# Each outcome of the command-line example has its own exit code and a
# one-line message on standard error.
set(ENV{no_proxy} "")
set(cases
  "0|--help"
  "0|--stand-in,last"
  "0|--stand-in,previous,1766246460"
  "1|--stand-in,current,5"
  "0|decode,${DATA}/record.xml"
  "1|decode,${CMAKE_CURRENT_LIST_FILE}"
  "4|decode,${DATA}/bad_frequency.xml"
  "5|decode,${DATA}/no-such-file.xml"
  "2|current,x"
  "2|current,99999999999999999999"
  "2|last,7"
  "2|frobnicate"
  "2|"
  "3|last")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")  # arguments are split at ","
  list(POP_FRONT parts expected)
  string(REPLACE "," ";" parts "${parts}")
  # Nothing listens on port 1 here: a refused connection, for the fetch error.
  set(ENV{http_proxy} "http://127.0.0.1:1")
  execute_process(COMMAND "${TOOL}" ${parts}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL expected)
    message(FATAL_ERROR "beacon-record ${parts}: exit ${result}, not ${expected}\n${out}${err}")
  endif()
  if(expected EQUAL 0)
    if(NOT parts STREQUAL "--help" AND NOT out MATCHES "^Record {.*}\n$")
      message(FATAL_ERROR "beacon-record ${parts}: printed '${out}'")
    endif()
  else()
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT err MATCHES "^beacon-record: " OR NOT out STREQUAL "")
      message(FATAL_ERROR "beacon-record ${parts}: wants one line on stderr, got '${err}' and '${out}'")
    endif()
  endif()
endforeach()
