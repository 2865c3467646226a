# cmake -DNM=nm -DLIBRARY=libbeacon.so -P exported_symbols.cmake
# The shared library exports the public names and nothing of its insides.
execute_process(COMMAND "${NM}" -D --defined-only --demangle "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND names "${name}")
    string(REGEX REPLACE "^(typeinfo for|typeinfo name for|vtable for) " "" bare "${name}")
    if(NOT bare MATCHES "^Net::Beacon::")
      message(FATAL_ERROR "exported, but not a public name: ${name}")
    endif()
    if(bare MATCHES "^Net::Beacon::detail::" AND
       NOT bare MATCHES "^Net::Beacon::detail::IntegerField::")
      message(FATAL_ERROR "exported, but internal: ${name}")
    endif()
  endif()
endforeach()
foreach(wanted IN ITEMS
    "Net::Beacon::getRecord(" "Net::Beacon::getLastRecord()"
    "Net::Beacon::show[abi:cxx11](" "Net::Beacon::checkChain("
    "Net::Beacon::PublicKey::fromPem(" "Net::Beacon::Client::getRecords("
    "typeinfo for Net::Beacon::FetchError" "typeinfo for Net::Beacon::ReadError")
  string(FIND "${names}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${wanted}")
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "${count} exported names, all public")
