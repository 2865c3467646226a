# cmake -DSOURCE=... -DBINARY=... [-DPREFIX=... -DLIBDIR=...] [-DFLAGS=...] [-DLINK_FLAGS=...]
#       -DBEACON_SOURCE_DIR=... -P RunConsumer.cmake
# Configures, builds and runs a consumer project; fails on any step failing.
file(REMOVE_RECURSE "${BINARY}")
set(configure ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DBEACON_SOURCE_DIR=${BEACON_SOURCE_DIR}"
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")
if(PREFIX)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
endif()
foreach(step configure build run)
  if(step STREQUAL "build")
    set(command ${CMAKE_COMMAND} --build "${BINARY}" -j 4)
  elseif(step STREQUAL "run")
    set(command "${BINARY}/consumer")
  else()
    set(command ${configure})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer ${step} failed: ${result}")
  endif()
endforeach()
if(EXISTS "${BINARY}/consumer_static")
  execute_process(COMMAND "${BINARY}/consumer_static" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer_static failed: ${result}")
  endif()
endif()
