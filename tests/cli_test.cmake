# cmake -DTOOL=beacon-record -DDATA=tests/data -P cli_test.cmake
# Each outcome of the command-line example has its own exit code and a
# one-line message on standard error. A case is "EXIT|ARG,ARG,...", then
# optionally "|REGEX" that standard output must match; without one, a
# success prints one record and a failure prints nothing.
set(ENV{no_proxy} "")
set(key "${DATA}/service-key.pem")
set(real "${DATA}/service-record.xml")
# The stand-in's eight records, one a line, oldest first.
set(whole_chain "^")
foreach(minute RANGE 0 7)
  math(EXPR ts "1766246400 + 60 * ${minute}")
  string(APPEND whole_chain "Record {[^\n]*, timeStamp = ${ts}, [^\n]*}\n")
endforeach()
string(APPEND whole_chain "$")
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
  "3|last"
  "0|verify,--key,${key},${real}|^1419683040 ok\n$"
  "0|verify,--key,${DATA}/service-certificate.pem,${real}|^1419683040 ok\n$"
  "6|verify,--key,${key},${real},${DATA}/tampered-record.xml|^1419683040 ok\n1419683040 the signature does not verify\n$"
  "6|verify,--key,${key},${real},${real}|^1419683040 ok\n1419683040 the time stamp does not follow the record before\n$"
  "6|verify,--key,${DATA}/test-public-key.pem,${real}|^1419683040 the signature does not verify\n$"
  "5|verify,--key,${DATA}/no-such-key.pem,${real}"
  "5|verify,--key,${DATA}/test-private-key.pem,${real}"
  "5|verify,--key,${real},${real}"
  "5|verify,--key,${key},${DATA}/no-such-file.xml"
  "1|verify,--key,${key},${CMAKE_CURRENT_LIST_FILE}"
  "2|verify,${real}"
  "2|verify,--key"
  "0|--stand-in,range,1766246400,1766246460|^Record {[^\n]*}\nRecord {[^\n]*}\n$"
  "0|--stand-in,audit,0,9999999999|^8 records from 1766246400 to 1766246820: all pass \\([0-9.]+ s\\)\n$"
  "0|--stand-in,audit,-9223372036854775808,9223372036854775807|^8 records from"
  "6|--stand-in,audit,--key,${key},0,9999999999|^8 records from 1766246400 to 1766246820: first flaw at 1766246400 \\(record 1\\): the signature does not verify"
  "0|--stand-in,range,0,9999999999|${whole_chain}"
  "1|--stand-in,range,5,4"
  "1|--stand-in,audit,1,2"
  # FROM after TO, both in the chain: the range holds nothing.
  "1|--stand-in,range,1766246460,1766246400"
  "1|--stand-in,audit,1766246460,1766246400"
  "1|--stand-in,audit,9223372036854775807,-9223372036854775808"
  "2|range,1"
  "2|audit,1,2"
  "2|--base"
  "2|--base,http://x/,last"
  "2|--stand-in,--base,http://127.0.0.1:1,last"
  "3|--base,http://127.0.0.1:1,last"
  "3|--base,http://127.0.0.1:1,range,1,2"
  "3|--base,http://127.0.0.1:1,audit,--key,${key},1,2"
  "5|decode,${DATA}"
  "5|audit,--key,${DATA}/no-such-key.pem,1,2")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")  # arguments are split at ","
  list(POP_FRONT parts expected)
  set(printed "")
  list(LENGTH parts fields)
  if(fields GREATER 1)
    list(POP_BACK parts printed)
  endif()
  string(REPLACE "," ";" parts "${parts}")
  # Nothing listens on port 1 here: a refused connection, for the fetch error.
  set(ENV{http_proxy} "http://127.0.0.1:1")
  execute_process(COMMAND "${TOOL}" ${parts}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL expected)
    message(FATAL_ERROR "beacon-record ${parts}: exit ${result}, not ${expected}\n${out}${err}")
  endif()
  if(NOT printed STREQUAL "" AND NOT out MATCHES "${printed}")
    message(FATAL_ERROR "beacon-record ${parts}: printed '${out}', not '${printed}'")
  endif()
  if(expected EQUAL 0)
    if(printed STREQUAL "" AND NOT parts STREQUAL "--help" AND NOT out MATCHES "^Record {.*}\n$")
      message(FATAL_ERROR "beacon-record ${parts}: printed '${out}'")
    endif()
  else()
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT err MATCHES "^beacon-record: " OR
       (printed STREQUAL "" AND NOT out STREQUAL ""))
      message(FATAL_ERROR "beacon-record ${parts}: wants one line on stderr, got '${err}' and '${out}'")
    endif()
  endif()
endforeach()

# What a shell can arrange: a closed standard input, a full standard output.
foreach(case IN ITEMS
    "5|exec \"$0\" decode <&-"
    "7|exec \"$0\" decode \"$1\" >/dev/full"
    "7|exec \"$0\" --help >/dev/full")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expected)
  list(GET parts 1 script)
  execute_process(COMMAND sh -c "${script}" "${TOOL}" "${DATA}/record.xml"
    RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL expected OR NOT err MATCHES "^beacon-record: [^\n]*\n$")
    message(FATAL_ERROR "sh -c '${script}': exit ${result}, not ${expected}\n${err}")
  endif()
endforeach()
