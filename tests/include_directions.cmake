# cmake -DSOURCE=src -P include_directions.cmake
# The library's includes run one way, down: client and archive, then record,
# verify and draw (which takes only verify's OpenSSL handles; the archive
# takes only verify's listing of every flaw), then text;
# within client, decode (pugixml) and http (libcurl) never reach each other,
# and only archive includes SQLite. A folder here may include only what its
# rule allows.
set(rules
  "text|text/"
  "record|text/ record/"
  "verify|text/ record/ verify/"
  "draw|text/ record/ draw/ verify/openssl.hpp"
  "client/decode|text/ record/ client/decode/"
  "client/http|text/ client/http/"
  "archive|text/ record/ archive/ verify/every_flaw.hpp")
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*.hpp" "${SOURCE}/*.cpp")
set(faults "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  # Only the archive knows SQLite.
  if(NOT folder STREQUAL "archive")
    file(STRINGS "${SOURCE}/${file}" sqlite REGEX "^#[ ]*include[ ]*[<\"]sqlite3")
    if(sqlite)
      list(APPEND faults "${file} includes SQLite")
    endif()
  endif()
  set(allowed "")
  foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" halves "${rule}")
    list(GET halves 0 rule_folder)
    list(GET halves 1 rule_allowed)
    if(folder STREQUAL rule_folder)
      string(REPLACE " " ";" allowed "${rule_allowed}")
    endif()
  endforeach()
  if(NOT allowed)
    continue()  # client/ itself may use all of the library
  endif()
  file(STRINGS "${SOURCE}/${file}" includes REGEX "^#[ ]*include[ ]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#[ ]*include[ ]*[<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
    if(NOT included MATCHES "^(text|record|verify|draw|client|archive)/")
      continue()  # the public headers, the standard's and the libraries'
    endif()
    set(ok OFF)
    foreach(prefix IN LISTS allowed)
      string(FIND "${included}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok ON)
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND faults "${file} includes ${included}")
    endif()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "includes against the grain:\n  ${faults}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, every include runs down")
