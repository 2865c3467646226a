# cmake -DOUTPUT=file.cpp -DHEADER=name.hpp -DNAMESPACE=ns -DFILES="kName=path|..." -P EmbedFiles.cmake
# Writes a C++ source that holds each file's bytes as a std::string_view
# named as given, so that the files stay files in the source tree (read,
# linted and diffed as they are) and the program needs none of them at run
# time. Bytes, not a raw string literal: no delimiter can clash with them.
# A script or style sheet (.js, .css) loses its comment lines and its
# indentation, which a page carries to every reader for nothing.
cmake_minimum_required(VERSION 3.25)
set(text "// Generated at build time by cmake/EmbedFiles.cmake; edit the files it names.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n\n")
set(views "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(entry IN LISTS FILES)
  string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _ "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  if(path MATCHES "\\.(js|css)$")
    file(READ "${path}" content)
    string(REGEX REPLACE "\n[ ]*//[^\n]*" "" content "\n${content}")
    string(REGEX REPLACE "\n[ ]+" "\n" content "${content}")
    string(REGEX REPLACE "^\n" "" content "${content}")
    file(WRITE "${OUTPUT}.part" "${content}")
    file(READ "${OUTPUT}.part" hex HEX)
    file(REMOVE "${OUTPUT}.part")
  else()
    file(READ "${path}" hex HEX)
  endif()
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # A line of the source for each line of the file.
  string(REPLACE "'\\x0a'," "'\\x0a',\n    " bytes "${bytes}")
  get_filename_component(shown "${path}" NAME)
  string(APPEND text "// ${shown}\nconstexpr char ${name}Bytes[${size} + 1] = {\n    ${bytes}'\\0'};\n\n")
  string(APPEND views "const std::string_view ${name}(${name}Bytes, ${size});\n")
endforeach()
string(APPEND text "}  // namespace\n\n${views}\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
