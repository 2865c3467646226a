# Install rules: the headers, the library, a CMake config package and a
# pkg-config file.
include(CMakePackageConfigHelpers)

set(BEACON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/beacon)

install(TARGETS beacon EXPORT beaconTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/beacon DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp")
install(EXPORT beaconTargets NAMESPACE beacon:: DESTINATION ${BEACON_CMAKE_DIR})

# A static library needs its dependencies at the consumer's link time: the
# config package finds them, and pkg-config lists them with the library's own
# flags (rather than only for --static, which would also ask for every
# library libcurl itself was linked with).
if(beacon_type STREQUAL "STATIC_LIBRARY")
  set(BEACON_STATIC ON)
  set(BEACON_PC_REQUIRES "Requires")
else()
  set(BEACON_STATIC OFF)
  set(BEACON_PC_REQUIRES "Requires.private")
endif()
configure_package_config_file(cmake/beaconConfig.cmake.in
  ${PROJECT_BINARY_DIR}/beaconConfig.cmake
  INSTALL_DESTINATION ${BEACON_CMAKE_DIR})
# As the soname: below 1.0 only the same minor version is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(beacon_compatibility SameMinorVersion)
else()
  set(beacon_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/beaconConfigVersion.cmake
  COMPATIBILITY ${beacon_compatibility})
install(FILES
  ${PROJECT_BINARY_DIR}/beaconConfig.cmake
  ${PROJECT_BINARY_DIR}/beaconConfigVersion.cmake
  DESTINATION ${BEACON_CMAKE_DIR})

# Absolute install directories stand as they are; relative ones hang off
# ${prefix}, which is found from the file's own place, so that an install
# moved or made with `cmake --install --prefix` still works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BEACON_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  set(BEACON_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(BEACON_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(BEACON_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/beacon.pc.in ${PROJECT_BINARY_DIR}/beacon.pc @ONLY)
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/beacon.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
