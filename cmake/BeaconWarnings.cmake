# beacon_warnings(TARGET...): the project's warnings, for every target it
# builds; errors too with BEACON_WERROR.
function(beacon_warnings)
  foreach(target IN LISTS ARGN)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
      if(BEACON_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
      endif()
    endif()
  endforeach()
endfunction()
