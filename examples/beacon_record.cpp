// beacon-record: fetch, decode or check records and print them.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon.hpp"
#include "support/stand_in.hpp"

namespace {

// Exit codes, one per outcome.
enum Exit { kOk = 0, kAbsent = 1, kUsage = 2, kFetchError = 3, kReadError = 4,
            kNoInput = 5, kFlaw = 6 };

constexpr const char* kHelp = R"(usage: beacon-record [--stand-in] COMMAND

Prints one record of the beacon service in its text form.

commands:
  last               the newest record
  current TS         the record at time stamp TS
  previous TS        the record before TS
  next TS            the record after TS
  start-chain TS     the first record of the chain that holds TS
  decode [FILE]      decode a record document from FILE, or standard input
  verify --key KEY.pem [FILE...]
                     check the records of the FILEs (or of standard input)
                     against the service's public key (a PEM PUBLIC KEY or
                     CERTIFICATE; a certificate's dates are not checked),
                     and the links between them in the order given; prints
                     each record's time stamp and verdict

options:
  --stand-in         answer from a local stand-in of the service, started for
                     this run on 127.0.0.1 and reached through http_proxy
  --help             this text

The service is reached over plain HTTP, through http_proxy if set.

exit codes:
  0 a record was printed     3 the exchange failed (FetchError)
    (verify: all passed)     4 an integer field does not read (ReadError)
  1 the reply or the file    5 FILE or KEY.pem could not be read
    was not a record         6 verify: a record or a link has a flaw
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

// The records of `files` checked one by one and each against the one before.
int verify(const Net::Beacon::PublicKey& key, std::vector<const char*> files) {
  using namespace Net::Beacon;
  if (files.empty()) files.push_back(nullptr);  // standard input
  std::vector<Record> records;
  for (const char* file : files) {
    const auto document = readAll(file);
    if (!document) {
      std::cerr << "beacon-record: cannot read " << file << "\n";
      return kNoInput;
    }
    auto record = getRecord(*document);
    if (!record) {
      std::cerr << "beacon-record: no record: " << (file ? file : "the input")
                << " is not a record document\n";
      return kAbsent;
    }
    records.push_back(std::move(*record));
  }
  std::size_t flawed = 0;
  std::ostringstream lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    Flaw flaw = checkRecord(records[i], key);
    if (flaw == Flaw::none && i > 0) flaw = checkLink(records[i - 1], records[i]);
    try {
      lines << records[i].timeStamp();
    } catch (const ReadError&) {
      lines << '?';
    }
    lines << ' ' << (flaw == Flaw::none ? "ok" : describe(flaw)) << '\n';
    if (flaw != Flaw::none) ++flawed;
  }
  std::cout << lines.str();
  if (flawed == 0) return kOk;
  std::cerr << "beacon-record: " << flawed << " of " << records.size()
            << " records have a flaw\n";
  return kFlaw;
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
  if (command == "verify") {
    if (next + 1 >= argc || std::strcmp(argv[next], "--key") != 0) {
      return usage("verify needs --key KEY.pem");
    }
    const char* keyFile = argv[next + 1];
    const auto pem = readAll(keyFile);
    if (!pem) {
      std::cerr << "beacon-record: cannot read " << keyFile << "\n";
      return kNoInput;
    }
    try {
      const auto key = Net::Beacon::PublicKey::fromPem(*pem);
      return verify(key, std::vector<const char*>(argv + next + 2, argv + argc));
    } catch (const std::invalid_argument& e) {
      std::cerr << "beacon-record: cannot read " << keyFile << ": " << e.what()
                << "\n";
      return kNoInput;
    }
  }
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
