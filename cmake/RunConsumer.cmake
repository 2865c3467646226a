# cmake -DSOURCE=... -DBINARY=... [-DPREFIX=... -DLIBDIR=... -DEXPECTED_TYPE=...]
#       [-DCOMPILER=...] [-DFLAGS=...] [-DLINK_FLAGS=...]
#       [-DWANTED_VERSION=... -DOTHER_VERSION=...]
#       -DBEACON_SOURCE_DIR=... -P RunConsumer.cmake
# Configures, builds and runs a consumer project; fails on any step failing.
file(REMOVE_RECURSE "${BINARY}")
if(PREFIX)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
endif()
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer ${what} failed: ${result}")
  endif()
endfunction()
run(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DBEACON_SOURCE_DIR=${BEACON_SOURCE_DIR}"
  "-DEXPECTED_TYPE=${EXPECTED_TYPE}" "-DCMAKE_CXX_COMPILER=${COMPILER}"
  "-DWANTED_VERSION=${WANTED_VERSION}" "-DOTHER_VERSION=${OTHER_VERSION}"
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")
run(build ${CMAKE_COMMAND} --build "${BINARY}" -j 4)
run(run "${BINARY}/consumer")
