# cmake -DTOOL=beacon-record -DDATA=tests/data -DVERSION=x.y.z -DHOST=h -P cli_test.cmake
# Each outcome of the command-line example has its own exit code and a
# one-line message on standard error. A case is "EXIT|ARG,ARG,...", then
# optionally "|REGEX" that standard output must match (without one, a
# success prints one record and a failure prints nothing), then optionally
# "|REGEX" that the message on standard error must match.
cmake_minimum_required(VERSION 3.25)  # empty list elements kept, for an empty field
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
# An argument near the most Linux takes (128 KiB), and a key file's worth.
string(REPEAT "1" 102400 huge)
set(first_two "^Record {[^\n]*, timeStamp = 1766246400, [^\n]*}\nRecord {[^\n]*, timeStamp = 1766246460, [^\n]*}\n$")
set(span "1766246400 \\(2025-12-20T16:00:00Z\\) to 1766246820 \\(2025-12-20T16:07:00Z\\)")
set(second "^Record {[^\n]*, timeStamp = 1766246460, [^\n]*}\n$")
# The end of the chain, and the range asked, as audit's summary says them.
set(chain_end "ended: the service has no record after 1766246820 \\(2025-12-20T16:07:00Z\\)")
set(asked_all "asked from 0 \\(1970-01-01T00:00:00Z\\) to 9999999999 \\(2286-11-20T17:46:39Z\\)")
set(no_gap "0 gaps, 0 stamps missing")
set(cases
  "0|--help"
  "0|--stand-in,last"
  "0|--stand-in,previous,1766246460"
  "1|--stand-in,current,5||^beacon-record: no record at 5 \\(1970-01-01T00:00:05Z\\). the one after is at 1766246400 \\(2025-12-20T16:00:00Z\\) \\(ask `next 5`\\)\n$"
  "1|--stand-in,current,1766246430||^beacon-record: no record at 1766246430 \\([^)]*\\). the one before is at 1766246400 [^)]*\\) and the one after at 1766246460 [^)]*\\) \\(ask `previous 1766246430` or `next 1766246430`\\)\n$"
  "1|--stand-in,current,1766246900||^beacon-record: no record at 1766246900 \\([^)]*\\). the one before is at 1766246820 [^)]*\\) \\(ask `previous 1766246900`\\)\n$"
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
  "0|--stand-in,audit,0,9999999999|^8 records from ${span}: all pass. ${no_gap}. ${chain_end}. ${asked_all} \\([0-9.]+ s\\)\n$"
  "0|--stand-in,audit,-9223372036854775808,9223372036854775807|^8 records from"
  # Every flaw, a line each, then the summary.
  "6|--stand-in,audit,--key,${key},0,9999999999|^flaw at 1766246400 \\(2025-12-20T16:00:00Z\\), record 1: the signature does not verify\n(flaw at [^\n]*: the signature does not verify\n)+8 records from ${span}: 8 flaws. ${no_gap}. ${chain_end}. ${asked_all} \\([0-9.]+ s\\)\n$|^beacon-record: 8 flaws in 8 records\n$"
  "6|--stand-in,audit,--max-flaws,2,--key,${key},0,9999999999|^flaw at [^\n]*\nflaw at [^\n]*\n2 records from [^\n]*: 2 flaws. ${no_gap}. ended: stopped at flaw 2, as --max-flaws asks. ${asked_all} [^\n]*\n$|^beacon-record: 2 flaws in 2 records, the most --max-flaws allows\n$"
  "2|--stand-in,audit,--max-flaws,0,1,2||--max-flaws N: not a count of 1 or more: '0'"
  "2|--stand-in,audit,--max-flaws,-1,1,2||--max-flaws N: not a count"
  "0|--stand-in,range,0,9999999999|${whole_chain}"
  "1|--stand-in,range,5,4"
  "1|--stand-in,audit,1,2|^0 records. ${no_gap}. ended: reached the end asked. asked from 1 [^\n]*\n$"
  # FROM after TO, both in the chain: the range holds nothing.
  "1|--stand-in,range,1766246460,1766246400"
  "1|--stand-in,audit,1766246460,1766246400|^0 records. ${no_gap}. ended: reached the end asked"
  "1|--stand-in,audit,9223372036854775807,-9223372036854775808|^0 records. ${no_gap}. ended: reached the end asked"
  "2|range,1"
  "2|audit,1,2"
  "2|sync||sync needs --archive FILE"
  "2|export,0,1||export needs --archive FILE"
  "2|range,--archive,a,--key,${key},0,1||takes no --key"
  "2|--base"
  "2|--base,http://x/?,last"
  "2|--stand-in,--base,http://127.0.0.1:1,last"
  "3|--base,http://127.0.0.1:1,last"
  "3|--base,http://127.0.0.1:1,audit,--key,${key},1,2|^0 records. ${no_gap}. ended: failed before any record: fetch failed \\(connect\\): [^\n]*\n$|^beacon-record: the walk failed before any record: fetch failed \\(connect\\)"
  "3|--base,http://127.0.0.1:1,range,1,2||^beacon-record: 0 records. ${no_gap}. ended: failed before any record: fetch failed \\(connect\\)"
  "5|decode,${DATA}"
  "5|audit,--key,${DATA}/no-such-key.pem,1,2"
  "0|--version|^beacon-record ${VERSION}\n$"
  # Times as people write them, for every time-stamp argument.
  "0|--stand-in,current,2025-12-20T16:01:00Z|${second}"
  "0|--stand-in,current,2025-12-20T16:01Z|${second}"
  "0|--stand-in,current,2025-12-20T17:01:00+01:00|${second}"
  "0|--stand-in,current,2025-12-20T08:01-08:00|${second}"
  "0|--stand-in,start-chain,2025-12-20T16:05:00Z"
  "0|--stand-in,range,2025-12-20,2025-12-20T16:01:00Z|${first_two}"
  "1|--stand-in,current,now"
  "1|--stand-in,range,-15m,+5m"
  "0|--stand-in,audit,2025-12-20,now|^8 records from ${span}: all pass. ${no_gap}. ${chain_end}. asked from 1766188800 \\(2025-12-20T00:00:00Z\\) to [0-9]+ [^\n]*\n$"
  "1|--stand-in,audit,2026-12-21,2026-12-22|^0 records. ${no_gap}. ended: the service has no record from 1797811200 \\(2026-12-21T00:00:00Z\\) on|^beacon-record: no record from 1797811200 \\(2026-12-21T00:00:00Z\\) to 1797897600 \\(2026-12-22T00:00:00Z\\)\n$"
  "2|current,2026-02-29||TS: no such date: '2026-02-29'"
  "2|current,2026-12-21T06:00||TS: '2026-12-21T06:00' needs Z"
  "2|range,1,12x||TO: not a time: '12x'"
  "2|range,9223372036854775808,1||FROM: '9223372036854775808' is past the 64-bit range"
  "2|audit,--key,${key},-1d,+99999999999999999d||TO: '\\+99999999999999999d' is past the 64-bit range"
  # Bad arguments and options, each named.
  "2|current,${huge}||argument 2 is 102400 bytes long"
  "2|audit,--frobnicate,1,2||audit: unknown option '--frobnicate'"
  "2|verify,--key,${key},--key,${key}||verify: --key given twice"
  "2|--ca-file,${key},last||--ca-file needs --base"
  "2|--base,http://127.0.0.1:1,--ca-file,${key},last||--ca-file is for an https:// --base, not 'http://127.0.0.1:1'"
  "3|--base,HTTPS://127.0.0.1:1,--ca-file,${key},last"
  # draw's and follow's words, checked before anything is asked or waited for.
  # (A ";" would split a case: "." stands for it.)
  "0|draw,--seed,a,--integers,1,100,5|^seed a\n27\n47\n22\n46\n62\ndrawn by the SHA-256 sampler \\(integers\\) from seed a. to recompute: beacon-record draw --seed a --integers 1 100 5\n$"
  "2|draw||draw needs --at TS, or --seed TEXT"
  "2|draw,--seed,x||draw needs one of --integers"
  "2|draw,--seed,x,--order,3,--integers,1,2,3||draw needs one of"
  "2|draw,--seed,x,--at,now,--order,3||draw needs --at TS, or --seed"
  "2|draw,--seed,x,--key,${key},--order,3||--key goes with --at"
  "2|draw,--seed,x,--integers,5,1,3||--integers: HIGH 1 is below LOW 5"
  "2|draw,--seed,x,--distinct,1,3,4||--distinct: COUNT 4 is more than the 3 values"
  "0|draw,--seed,x,--distinct,-9223372036854775808,9223372036854775807,0|^seed x\ndrawn by"
  "2|draw,--seed,x,--integers,a,2,3||--integers LOW: not a 64-bit integer: 'a'"
  "2|draw,--seed,x,--integers,1,2||--integers needs 3 values"
  "2|draw,--seed,x,--order,-1||--order N: not a count from 0 to 10000000"
  "2|draw,--seed,x,--order,10000001||--order N: not a count"
  "2|draw,--at,2026-02-30,--order,3||--at: no such date"
  "2|draw,--seed,x,--order,3,extra||draw takes no operands"
  "2|draw,--seed,0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef,--order,3||--seed: 128 hexadecimal digits with lower-case ones. a record's output value is a seed in upper case"
  "0|draw,--seed,0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF,--order,1|^seed 0123456789ABCDEF"
  "0|draw,--seed,0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde,--order,1|^seed 0123456789abcdef"
  "2|draw,--seed,x,--label,a,--order,3||--label goes with --at"
  "2|draw,--seed,x,--patience,1m,--order,3||--patience goes with --at"
  "2|draw,--at,now,--receipt,r.json,--order,3||draw --receipt needs --key"
  "2|draw,--at,now,--patience,10,--order,3||--patience: not a duration: '10'"
  "2|draw,--at,now,--patience,367d,--order,3||--patience: '367d' is longer than 366d"
  "2|draw,announce,--at,now,--order,3||draw announce needs --at TS and --key"
  "2|draw,announce,--at,now,--key,${key},--order,3,x||draw announce takes no operands"
  "2|draw,check,--key,${key}||draw check needs one RECEIPT"
  "2|draw,check,r.json||draw check needs --key"
  "1|draw,check,${real},--key,${key}||no receipt: '[^']*service-record.xml': not JSON"
  "5|draw,--seed,x,--order,1,--entrants,${DATA}/no-such-entrants.txt||cannot read '[^']*no-such-entrants.txt'"
  "5|draw,--seed,x,--order,1,--entrants,/dev/null||the entrants of '/dev/null': no line"
  "2|draw,--seed,x,--integers,0,7,3,--entrants,${DATA}/record.xml||--integers: the range 0 to 7 is not the entrants' 1 to"
  "3|--base,http://127.0.0.1:1,draw,--at,1,--order,3"
  "2|follow,1||follow takes no operands"
  "2|follow,--after,x||--after: not a time"
  "5|follow,--key,${DATA}/no-such-key.pem"
  # The grammar, one rule for every command: global options before or after
  # the command and its operands, a command's own after it in any order,
  # --opt=value, -h or --help anywhere before "--", each option once (but
  # --base), "--" ends the options, "-<digit>..." is an operand.
  "0|range,1766246400,--stand-in,1766246460|${first_two}"
  "0|last,--stand-in,--json|^{\"version\":[^\n]*}\n$"
  "3|last,--base=http://127.0.0.1:1||fetch failed \\(connect\\)"
  "0|draw,--integers=1,100,5,--seed=a|^seed a\n27\n47\n22\n46\n62\n"
  "0|draw,--seed,x,--integers,-5,-1,3|^seed x\n-[1-5]\n-[1-5]\n-[1-5]\n"
  "1|--stand-in,current,-90s||^beacon-record: no record at "
  # --key after the operands makes the Client a checking one: the
  # stand-in's records are not signed by the service's key.
  "6|--stand-in,current,1766246460,--key,${key}||^beacon-record: the record at 1766246460 does not check out: [^\n]*the signature does not verify"
  "6|range,1766246400,1766246460,--key=${key},--stand-in||^beacon-record: the record at 1766246400 does not check out"
  "2|--frobnicate,-h,${huge}||^beacon-record: argument 3 is 102400 bytes long"
  "0|-h|^usage: beacon-record "
  "0|--json=,--stand-in,last|^{\"version\":[^\n]*}\n$"
  "0|audit,1,-h,2|^usage: beacon-record "
  "0|draw,page,--help|^usage: beacon-record "
  "0|frobnicate,--frobnicate,-h|^usage: beacon-record "
  "0|last,--version|^beacon-record ${VERSION}\n$"
  "5|decode,--,-h||cannot read '-h'"
  "5|decode,--,--json||cannot read '--json'"
  "2|--stand-in,current,--,--json||TS: not a time: '--json'"
  "2|--,last||^beacon-record: -- ends a command's options, after the command"
  "2|last,--frobnicate||^beacon-record: last: unknown option '--frobnicate'"
  "2|--frobnicate,last||^beacon-record: last: unknown option '--frobnicate'"
  "2|-x||^beacon-record: unknown option '-x'"
  "2|range,-x,1,2||^beacon-record: range: unknown option '-x'"
  "2|--key,${key},verify,${real}||^beacon-record: --key is an option of verify: give it after the command"
  "2|draw,--seed,x,page,r.json||^beacon-record: draw page: unknown option '--seed'"
  "2|draw,check,r.json,--order,3||^beacon-record: draw check: unknown option '--order'"
  "2|--json,last,--json||^beacon-record: --json given twice"
  "2|draw,page,r.json,--key,a,--key,b||^beacon-record: draw page: --key given twice"
  "2|last,--base||^beacon-record: --base needs a value"
  "2|follow,--after||^beacon-record: follow: --after needs a value"
  "2|draw,announce,--integers,1,2||^beacon-record: draw announce: --integers needs 3 values"
  "2|--json=yes,last||^beacon-record: --json takes no value"
  "2|--proxy=,last||^beacon-record: --proxy: a proxy's URL, not empty"
  "3|--base,http://127.0.0.1:1,--base,http://127.0.0.1:2,last||fetch failed \\(connect\\): [^\n]*port 1 "
  "2|--base,https://b,--base,http://127.0.0.1:1,--ca-file,${key},last||--ca-file is for an https:// --base, not 'http://127.0.0.1:1'"
  # The global options that set up the Client read as they are written.
  "2|--timeout,0s,last||^beacon-record: --timeout: '0s' is no time"
  "2|last,--timeout,5||^beacon-record: --timeout: not a duration: '5'"
  "2|last,--connect-timeout,367d||^beacon-record: --connect-timeout: '367d' is longer than 366d"
  "2|--retries,-1,last||^beacon-record: --retries N: not a count of 0 or more: '-1'"
  "2|--retries,99999999999,last||--retries N: not a count"
  # Input within the library's body cap: nothing endless is read whole.
  "5|decode,/dev/zero||'/dev/zero': it holds more than 1048576 bytes"
  "5|verify,--key,/dev/zero,${real}||'/dev/zero': it holds more than 1048576 bytes"
  "5|verify,--key,${key},/dev/zero||'/dev/zero': it holds more than")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")  # arguments are split at ","
  list(POP_FRONT parts expected)
  set(printed "")
  set(said "")
  list(LENGTH parts fields)
  if(fields GREATER 2)
    list(POP_BACK parts said)
  endif()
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
  if(NOT said STREQUAL "" AND NOT err MATCHES "${said}")
    message(FATAL_ERROR "beacon-record ${parts}: said '${err}', not '${said}'")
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
    "5|exec \"$0\" decode </dev/zero"
    "2|exec \"$0\" current \"$(printf '1\\377')\""
    "2|exec \"$0\" decode \"$(printf '\\300\\200')\""
    "5|exec \"$0\" decode '[a,b]'"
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

# With the placeholder host built in (no service has that name), the tool
# says what to give instead; nothing in the way to resolve it.
if(HOST STREQUAL "beacon.invalid")
  unset(ENV{http_proxy})
  foreach(command last "range;1;2")
    execute_process(COMMAND "${TOOL}" ${command}
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 3 OR NOT err MATCHES
       "Could not resolve host: beacon.invalid \\(beacon.invalid is the host built in: give the service's address with --base URL, or try the local stand-in with --stand-in\\)")
      message(FATAL_ERROR "beacon-record ${command}: exit ${result}, said '${err}'")
    endif()
  endforeach()
endif()
