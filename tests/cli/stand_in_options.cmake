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
  "80,81|one port only"
  "--records,3,--records,4|--records given twice"
  # What goes with something else, without it.
  "--private-key-file,k.pem|--private-key-file goes with --live"
  "--publication-delay,10|--publication-delay goes with --live"
  "--clock-ahead,10|--clock-ahead goes with --live"
  "--ca-file,c.pem|--ca-file goes with --tls"
  "--fail-after,10|--fail-after goes with --fail-for"
  "--stale-after,10|--stale-after goes with --stale-for"
  "--refuse-status,503|--refuse-status goes with --refuse-every"
  "--retry-after,5|--retry-after goes with --refuse-every"
  "--trickle,5|--trickle goes with --fault"
  "--fault,silent,--trickle,5|--trickle goes with --fault trickle, extra-reply or stray-replies"
  "--live,--cache-dir,d|--cache-dir does not go with --live"
  # The faults' values.
  "--fail-for,0|--fail-for takes milliseconds from 1 to 2147483647, not '0'"
  "--fail-for,2147483648|--fail-for takes milliseconds"
  "--fail-for,1s|--fail-for takes milliseconds"
  "--fail-for,10,--fail-after,-1|--fail-after takes milliseconds from 0 to"
  "--stale-for,1.5|--stale-for takes milliseconds"
  "--refuse-every,0|--refuse-every takes a number of requests from 1, not '0'"
  "--refuse-every,1,--refuse-status,200|--refuse-status takes a status from 400 to 599, not '200'"
  "--refuse-every,1,--refuse-status,600|--refuse-status takes a status"
  "--live,--publication-delay,-5|--publication-delay takes milliseconds from 0 to"
  "--live,--clock-ahead,-2147483648|--clock-ahead takes milliseconds from -2147483647 to"
  "--live,--clock-ahead,1e3|--clock-ahead takes milliseconds"
  "--delay,-1|--delay takes milliseconds from 0 to 2147483647, not '-1'"
  "--fault,closeAtOnce|--fault takes one of the names --help lists, not 'closeAtOnce'"
  "--fault|--fault needs a value")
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
foreach(option --key-file --records --frequency --gap-every --live --private-key-file
    --cache-dir --tls --ca-file --fail-for --fail-after --stale-for --stale-after --refuse-every
    --refuse-status --retry-after --publication-delay --clock-ahead --delay --fault --trickle)
  if(NOT out MATCHES "\n  ${option} ")
    message(FATAL_ERROR "beacon-stand-in --help: no ${option} in\n${out}")
  endif()
endforeach()
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "beacon-stand-in --help: exit ${result}\n${err}")
endif()
