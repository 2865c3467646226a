# cmake -DSOURCE=... -P readme_versions.cmake
# The documents ask for the version these headers are: every
# find_package(beacon X.Y ...) in them names the current minor version.
file(STRINGS "${SOURCE}/include/beacon/version.hpp" version_lines
  REGEX "^#define BEACON_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*BEACON_VERSION_MAJOR ([0-9]+).*" "\\1" major "${version_lines}")
string(REGEX REPLACE ".*BEACON_VERSION_MINOR ([0-9]+).*" "\\1" minor "${version_lines}")
file(GLOB documents "${SOURCE}/README.md" "${SOURCE}/docs/*.md")
set(seen 0)
foreach(document IN LISTS documents)
  file(READ "${document}" text)
  string(REGEX MATCHALL "find_package\\(beacon [0-9.]+" asked "${text}")
  foreach(one IN LISTS asked)
    math(EXPR seen "${seen} + 1")
    if(NOT one STREQUAL "find_package(beacon ${major}.${minor}")
      message(FATAL_ERROR "${document}: ${one}), not ${major}.${minor}")
    endif()
  endforeach()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "no find_package(beacon ...) in the documents")
endif()
