# cmake -DTOOL=beacon-stand-in -P stand_in_options.cmake
# The options of beacon-stand-in that are refused, each with exit 2, a
# line naming the problem and the usage; and --help. None of these starts
# a server, so none needs stopping.
set(cases
  "--records,0|--records takes a number of records from 1 to 1000000, not '0'"
  "--records,1000001|--records takes a number"
  "--records,-1|--records takes a number"
  "--records,12x|--records takes a number"
  "--records,99999999999999999999|--records takes a number"
  "--records|--records needs a value"
  "--frequency,0|--frequency takes a number of seconds from 1 to 2147483647, not '0'"
  "--frequency,2147483648|--frequency takes a number"
  "--frequency,1.5|--frequency takes a number"
  "--gap-every,-1|--gap-every takes a number of records, 0 for no gaps, not '-1'"
  "--gap-every,ten|--gap-every takes a number"
  "--gap-every|--gap-every needs a value"
  "--key-file|--key-file needs a value"
  "--live,--gap-every,3|--gap-every does not go with --live"
  "--gap-every,0,--live|--gap-every does not go with --live"
  "--gaps,3|unknown option '--gaps'"
  "65536|not a port from 0 to 65535: '65536'"
  "-1|not a port"
  "80,81|one port only")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 problem)
  string(REPLACE "," ";" arguments "${arguments}")
  execute_process(COMMAND "${TOOL}" ${arguments}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "beacon-stand-in: ${problem}" at)
  if(NOT result EQUAL 2 OR NOT at EQUAL 0 OR NOT err MATCHES "\nusage: beacon-stand-in " OR
     NOT out STREQUAL "")
    message(FATAL_ERROR "beacon-stand-in ${arguments}: exit ${result}, not 2, with\n${out}${err}")
  endif()
endforeach()

execute_process(COMMAND "${TOOL}" --help
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(option --key-file --records --frequency --gap-every --live)
  if(NOT out MATCHES "\n  ${option} ")
    message(FATAL_ERROR "beacon-stand-in --help: no ${option} in\n${out}")
  endif()
endforeach()
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "beacon-stand-in --help: exit ${result}\n${err}")
endif()
