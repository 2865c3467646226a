# cmake -DSOURCE=... -DBINARY=... -DPREFIX=... -DSHARED=ON|OFF -DCOMPILER=...
#       [-DFLAGS=...] [-DLINK_FLAGS=...] -P BuildAndInstall.cmake
# Builds beacon's library alone, of the kind asked, and installs it.
file(REMOVE_RECURSE "${BINARY}" "${PREFIX}")
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} of the library failed: ${result}")
  endif()
endfunction()
# Optimised, as an install is: unoptimised, Clang leaves standard function
# templates made for the library's types (std::forward<FetchError::Kind>)
# as functions named after what they return, which the export list, by
# name, would let out.
run(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_COMPILER=${COMPILER}"
  "-DBUILD_SHARED_LIBS=${SHARED}" -DBEACON_INSTALL=ON
  -DBEACON_BUILD_TESTS=OFF -DBEACON_BUILD_EXAMPLES=OFF -DBEACON_BUILD_TOOLS=OFF
  -DBEACON_BUILD_BENCHMARKS=OFF
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")
run(build ${CMAKE_COMMAND} --build "${BINARY}" -j 4)
run(install ${CMAKE_COMMAND} --install "${BINARY}" --prefix "${PREFIX}")
