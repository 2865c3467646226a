# cmake -DSOURCE=... -P doc_links.cmake
# Every relative link of the README, the guide and the benchmarks' notes
# names a file or folder that exists, so that a page moved or renamed
# leaves no link to nowhere.
file(GLOB documents "${SOURCE}/README.md" "${SOURCE}/docs/*.md" "${SOURCE}/bench/README.md")
set(broken "")
set(seen 0)
foreach(document IN LISTS documents)
  get_filename_component(folder "${document}" DIRECTORY)
  file(READ "${document}" text)
  # Code blocks hold no links, and may hold brackets that look like one.
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")
  string(REGEX MATCHALL "\\]\\([^) ]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\(([^)#]*).*" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()  # a link within the page, or to the web
    endif()
    math(EXPR seen "${seen} + 1")
    if(NOT EXISTS "${folder}/${target}")
      file(RELATIVE_PATH name "${SOURCE}" "${document}")
      list(APPEND broken "${name}: ${target}")
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " broken)
  message(FATAL_ERROR "links to no file:\n  ${broken}")
endif()
if(seen EQUAL 0)
  message(FATAL_ERROR "no relative links in the documents")
endif()
message(STATUS "doc_links: ${seen} links, each to a file")
