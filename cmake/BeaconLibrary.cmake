# beacon_library(NAME TYPE EXPORT_NAME): one build of the library sources.
function(beacon_library name type export_name)
  add_library(${name} ${type} ${BEACON_SOURCES})
  target_compile_features(${name} PUBLIC cxx_std_20)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME beacon
    EXPORT_NAME ${export_name}
    CXX_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE pugixml::pugixml CURL::libcurl OpenSSL::Crypto)
  target_compile_definitions(${name} PRIVATE BEACON_HOST="${BEACON_HOST}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
  endif()
endfunction()
