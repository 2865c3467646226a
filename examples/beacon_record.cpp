// beacon-record: fetch or decode one record and print its text form.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "beacon/beacon.hpp"
#include "support/stand_in.hpp"

namespace {

// Exit codes, one per outcome.
enum Exit { kOk = 0, kAbsent = 1, kUsage = 2, kFetchError = 3, kReadError = 4,
            kNoInput = 5 };

constexpr const char* kHelp = R"(usage: beacon-record [--stand-in] COMMAND

Prints one record of the beacon service in its text form.

commands:
  last               the newest record
  current TS         the record at time stamp TS
  previous TS        the record before TS
  next TS            the record after TS
  start-chain TS     the first record of the chain that holds TS
  decode [FILE]      decode a record document from FILE, or standard input

options:
  --stand-in         answer from a local stand-in of the service, started for
                     this run on 127.0.0.1 and reached through http_proxy
  --help             this text

The service is reached over plain HTTP, through http_proxy if set.

exit codes:
  0 a record was printed     3 the exchange failed (FetchError)
  1 the reply or the file    4 an integer field does not read (ReadError)
    was not a record         5 FILE could not be read
  2 wrong usage
)";

int usage(const std::string& problem) {
  std::cerr << "beacon-record: " << problem
            << " (beacon-record --help lists the commands)\n";
  return kUsage;
}

std::optional<std::int64_t> timeStamp(const char* text) {
  std::int64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc{} || ptr != end || ptr == text) return std::nullopt;
  return value;
}

std::optional<std::string> readAll(const char* path) {
  if (path == nullptr) {
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Net::Beacon;
  int next = 1;
  std::unique_ptr<beacon_test::StandIn> standIn;
  if (next < argc && std::strcmp(argv[next], "--help") == 0) {
    std::cout << kHelp;
    return kOk;
  }
  if (next < argc && std::strcmp(argv[next], "--stand-in") == 0) {
    standIn = std::make_unique<beacon_test::StandIn>();
    beacon_test::useProxy(*standIn);
    ++next;
  }
  if (next >= argc) return usage("no command");
  const std::string_view command = argv[next++];
  const char* argument = next < argc ? argv[next++] : nullptr;
  if (next < argc) return usage("too many arguments");

  try {
    std::optional<Record> record;
    if (command == "last") {
      if (argument) return usage("last takes no time stamp");
      record = getLastRecord();
    } else if (command == "decode") {
      const auto document = readAll(argument);
      if (!document) {
        std::cerr << "beacon-record: cannot read " << argument << "\n";
        return kNoInput;
      }
      record = getRecord(*document);
    } else {
      using Query = std::optional<Record> (*)(std::int64_t);
      Query query = command == "current"       ? getCurrentRecord
                    : command == "previous"    ? getPreviousRecord
                    : command == "next"        ? getNextRecord
                    : command == "start-chain" ? getStartChainRecord
                                               : nullptr;
      if (!query) return usage("unknown command '" + std::string(command) + "'");
      if (!argument) return usage(std::string(command) + " needs a time stamp");
      const auto ts = timeStamp(argument);
      if (!ts) return usage("not a 64-bit time stamp: '" + std::string(argument) + "'");
      record = query(*ts);
    }
    if (!record) {
      std::cerr << "beacon-record: no record: the "
                << (command == "decode" ? "input" : "reply")
                << " is not a record document\n";
      return kAbsent;
    }
    std::ostringstream line;  // whole or not at all, should a field fail
    line << *record << '\n';
    std::cout << line.str();
    return kOk;
  } catch (const FetchError& e) {
    std::cerr << "beacon-record: fetch failed: " << e.description() << "\n";
    return kFetchError;
  } catch (const ReadError& e) {
    std::cerr << "beacon-record: " << e.what() << "\n";
    return kReadError;
  }
}
