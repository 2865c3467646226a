# cmake -DNM=nm -DLIBRARY=libbeacon.so -DHEADERS=include/beacon
#       -P exported_symbols.cmake
# The shared library exports every public function and class of the headers,
# and nothing of its insides.
#
# Every one is in the inline namespace of the version (v0_6 for 0.6.x: one a
# minor version below 1.0, then one a major version), so that code built
# against another version fails to link; the names are checked below
# without it.
file(STRINGS "${HEADERS}/version.hpp" version_lines REGEX "^#define BEACON_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*BEACON_VERSION_MAJOR ([0-9]+).*" "\\1" major "${version_lines}")
string(REGEX REPLACE ".*BEACON_VERSION_MINOR ([0-9]+).*" "\\1" minor "${version_lines}")
if(major EQUAL 0)
  set(abi "v0_${minor}")
else()
  set(abi "v${major}_x")
endif()
execute_process(COMMAND "${NM}" -D --defined-only --demangle "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^(typeinfo for|typeinfo name for|vtable for) " "" bare "${name}")
    if(NOT bare MATCHES "^Net::Beacon::${abi}::")
      message(FATAL_ERROR "exported, but not in Net::Beacon::${abi}: ${name}")
    endif()
    string(REPLACE "Net::Beacon::${abi}::" "Net::Beacon::" name "${name}")
    string(REPLACE "Net::Beacon::${abi}::" "Net::Beacon::" bare "${bare}")
    # A standard template's instance, named after its return type.
    if(bare MATCHES "^[^(]* std::")
      message(FATAL_ERROR "exported, but a standard template's: ${name}")
    endif()
    # Inline code of the headers calls IntegerField; nothing else internal.
    if(bare MATCHES "^Net::Beacon::detail::" AND
       NOT bare MATCHES "^Net::Beacon::detail::IntegerField::")
      message(FATAL_ERROR "exported, but internal: ${name}")
    endif()
    list(APPEND names "${name}")
  endif()
endforeach()

# Every function the headers declare out of line, by the start of its name.
set(functions
  # record.hpp
  "Net::Beacon::detail::IntegerField::IntegerField(Net::Beacon::detail::IntegerField const&)"
  "Net::Beacon::detail::IntegerField::operator=(Net::Beacon::detail::IntegerField const&)"
  "Net::Beacon::detail::IntegerField::convert(char const*) const"
  "Net::Beacon::ReadError::ReadError(std::basic_string_view"
  "Net::Beacon::Record::Record(std::"
  "Net::Beacon::Record::Record(Net::Beacon::detail::DecoderKey"
  "Net::Beacon::operator==(Net::Beacon::Record const&, Net::Beacon::Record const&)"
  "Net::Beacon::showsPrec(long, Net::Beacon::Record const&"
  "Net::Beacon::show[abi:cxx11](Net::Beacon::Record const&)"
  "Net::Beacon::showList(std::span<Net::Beacon::Record const"
  "Net::Beacon::operator<<(std::ostream&, Net::Beacon::Record const&)"
  # decode.hpp
  "Net::Beacon::getRecord(std::basic_string_view"
  # json.hpp
  "Net::Beacon::toJson[abi:cxx11](Net::Beacon::Record const&)"
  # queries.hpp
  "Net::Beacon::FetchError::FetchError(std::"
  "Net::Beacon::kindName(Net::Beacon::FetchError::Kind)"
  "Net::Beacon::getLastRecord()"
  "Net::Beacon::getCurrentRecord(long)"
  "Net::Beacon::getPreviousRecord(long)"
  "Net::Beacon::getNextRecord(long)"
  "Net::Beacon::getStartChainRecord(long)"
  # verify.hpp
  "Net::Beacon::describe(Net::Beacon::Flaw)"
  "Net::Beacon::operator<<(std::ostream&, Net::Beacon::Flaw)"
  "Net::Beacon::PublicKey::fromPem(std::basic_string_view"
  "Net::Beacon::PublicKey::fromPemFile(std::basic_string_view"
  "Net::Beacon::PublicKey::operator==(Net::Beacon::PublicKey const&) const"
  "Net::Beacon::checkRecord(Net::Beacon::Record const&, Net::Beacon::PublicKey const&)"
  "Net::Beacon::checkLink(Net::Beacon::Record const&, Net::Beacon::Record const&)"
  "Net::Beacon::checkChain(std::span<Net::Beacon::Record const"
  "Net::Beacon::CheckError::CheckError(Net::Beacon::Flaw, long, std::"
  "Net::Beacon::ChainChecker::ChainChecker(Net::Beacon::PublicKey, int)"
  "Net::Beacon::ChainChecker::add(std::span<Net::Beacon::Record const"
  "Net::Beacon::ChainChecker::addAll(std::span<Net::Beacon::Record const"
  "Net::Beacon::fingerprint[abi:cxx11](Net::Beacon::PublicKey const&)"
  # draw.hpp
  "Net::Beacon::drawSeed[abi:cxx11](Net::Beacon::Record const&)"
  "Net::Beacon::drawIntegers(std::basic_string_view"
  "Net::Beacon::drawDistinct(std::basic_string_view"
  "Net::Beacon::drawOrder(std::basic_string_view"
  # events.hpp
  "Net::Beacon::kindName(Net::Beacon::Event::Kind)"
  # client.hpp
  "Net::Beacon::BatchError::BatchError(std::"
  "Net::Beacon::BatchError::records() const"
  "Net::Beacon::BatchError::failed() const"
  "Net::Beacon::Client::Client(std::basic_string_view"
  "Net::Beacon::Client::Client(std::span<std::__cxx11::basic_string"
  "Net::Beacon::Client::Client(std::initializer_list<std::basic_string_view"
  "Net::Beacon::Client::Client(Net::Beacon::Client&&)"
  "Net::Beacon::Client::operator=(Net::Beacon::Client&&)"
  "Net::Beacon::Client::~Client()"
  "Net::Beacon::Client::base[abi:cxx11]() const"
  "Net::Beacon::Client::bases[abi:cxx11]() const"
  "Net::Beacon::WalkError::WalkError(std::"
  "Net::Beacon::WalkError::reached() const"
  "Net::Beacon::WalkError::chain() const"
  "Net::Beacon::Stopped::Stopped(std::"
  "Net::Beacon::Stopped::records() const"
  "Net::Beacon::Stopped::reached() const"
  "Net::Beacon::Stopped::chain() const"
  "Net::Beacon::BatchCheckError::BatchCheckError(Net::Beacon::Flaw"
  "Net::Beacon::BatchCheckError::records() const"
  "Net::Beacon::BatchCheckError::flawed() const"
  "Net::Beacon::BatchCheckError::failed() const"
  "Net::Beacon::Client::getLastRecord(std::stop_token) const"
  "Net::Beacon::Client::getCurrentRecord(long, std::stop_token) const"
  "Net::Beacon::Client::getPreviousRecord(long, std::stop_token) const"
  "Net::Beacon::Client::getNextRecord(long, std::stop_token) const"
  "Net::Beacon::Client::getStartChainRecord(long, std::stop_token) const"
  "Net::Beacon::Client::getRecords(std::span<long const"
  "Net::Beacon::Client::getChain(long, long, std::stop_token) const"
  "Net::Beacon::Client::getChain(long, long, std::function<bool (std::span<Net::Beacon::Record const"
  "Net::Beacon::Client::waitForRecord(long, std::chrono::duration<long, std::ratio<1l, 1l> >, std::stop_token) const"
  "Net::Beacon::Client::watch(long) const"
  "Net::Beacon::Client::watch() const"
  "Net::Beacon::Watch::Watch(Net::Beacon::Watch&&)"
  "Net::Beacon::Watch::operator=(Net::Beacon::Watch&&)"
  "Net::Beacon::Watch::~Watch()"
  "Net::Beacon::Watch::next(std::stop_token)"
  "Net::Beacon::Watch::timelineAhead() const"

  # archive.hpp
  "Net::Beacon::ArchiveError::ArchiveError(Net::Beacon::ArchiveError::Kind, std::"
  "Net::Beacon::kindName(Net::Beacon::ArchiveError::Kind)"
  "Net::Beacon::Archive::Archive(std::"
  "Net::Beacon::Archive::Archive(Net::Beacon::Archive&&)"
  "Net::Beacon::Archive::operator=(Net::Beacon::Archive&&)"
  "Net::Beacon::Archive::~Archive()"
  "Net::Beacon::Archive::path[abi:cxx11]() const"
  "Net::Beacon::Archive::put(std::span<Net::Beacon::Record const"
  "Net::Beacon::Archive::putChain(std::span<Net::Beacon::Record const"
  "Net::Beacon::Archive::get(long) const"
  "Net::Beacon::Archive::others(long) const"
  "Net::Beacon::Archive::range(long, long) const"
  "Net::Beacon::Archive::range(long, long, std::function<bool (std::span<Net::Beacon::ArchivedRecord const"
  "Net::Beacon::Archive::rangeParts(long, long, std::function<bool (Net::Beacon::ArchivedPart const&)"
  "Net::Beacon::Archive::checkRange(long, long, Net::Beacon::PublicKey const&, int, std::function<bool (Net::Beacon::ArchivedPart const&, std::span<Net::Beacon::ChainFlaw const"
  "Net::Beacon::Archive::newest() const"
  "Net::Beacon::Archive::size() const"
  "Net::Beacon::Archive::checkpoint(Net::Beacon::PublicKey const&) const"
  "Net::Beacon::Archive::advanceCheckpoint(Net::Beacon::PublicKey const&, int)")
# Every class that is thrown or caught by type, by its type information.
set(classes ReadError FetchError BatchError CheckError WalkError Stopped BatchCheckError
  ArchiveError)
foreach(class IN LISTS classes)
  list(APPEND functions "typeinfo for Net::Beacon::${class}")
endforeach()
foreach(wanted IN LISTS functions)
  string(FIND "${names}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${wanted}")
  endif()
endforeach()

# And the list above misses no name the headers give to the library: each
# function and class declared with BEACON_API is in it.
file(GLOB headers "${HEADERS}/*.hpp")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "#define BEACON_API[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "BEACON_API[^;{(]*[(]" declared "${text}")
  foreach(declaration IN LISTS declared)
    string(REGEX MATCH "([A-Za-z_]+[=<]*)[(]$" _ "${declaration}")
    list(APPEND public "::${CMAKE_MATCH_1}")
  endforeach()
  string(REGEX MATCHALL "class BEACON_API [A-Za-z_]+" declared "${text}")
  foreach(declaration IN LISTS declared)
    string(REGEX REPLACE "class BEACON_API " "" class "${declaration}")
    list(APPEND public "::${class}")
  endforeach()
endforeach()
foreach(name IN LISTS public)
  string(FIND "${functions}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "declared for export, but not checked here: ${name}")
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "${count} exported names, all public and in Net::Beacon::${abi}, every public one there")
