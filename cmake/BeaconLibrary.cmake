# The library's sources are compiled once, position-independent and with
# only the public names visible, into beacon_objects; the static and the
# shared library are both made of those objects.
function(beacon_objects name)
  add_library(${name} OBJECT ${BEACON_SOURCES})
  target_compile_features(${name} PUBLIC cxx_std_20)
  set_target_properties(${name} PROPERTIES
    CXX_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}
    PUBLIC ${PROJECT_SOURCE_DIR}/include
    PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # For their headers; the libraries below link them.
  target_link_libraries(${name} PRIVATE pugixml::pugixml CURL::libcurl OpenSSL::Crypto)
  target_compile_definitions(${name} PRIVATE BEACON_HOST="${BEACON_HOST}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
  endif()
endfunction()

# beacon_library(NAME TYPE EXPORT_NAME): one kind of the library, of the
# objects of beacon_objects.
function(beacon_library name type export_name)
  add_library(${name} ${type} $<TARGET_OBJECTS:beacon_objects>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME beacon
    EXPORT_NAME ${export_name})
  target_include_directories(${name}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PRIVATE pugixml::pugixml CURL::libcurl OpenSSL::Crypto)
endfunction()
