// beacon-record: fetch, decode or check records and print them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"

namespace {

using namespace Net::Beacon;

// Exit codes, one per outcome.
enum Exit { kOk = 0, kAbsent = 1, kUsage = 2, kFetchError = 3, kReadError = 4,
            kNoInput = 5, kFlaw = 6, kNoOutput = 7 };

constexpr const char* kHelp = R"(usage: beacon-record [OPTIONS] COMMAND

Fetches, decodes or checks records of the beacon service.

commands:
  last               the newest record
  current TS         the record at time stamp TS
  previous TS        the record before TS
  next TS            the record after TS
  start-chain TS     the first record of the chain that holds TS
  range FROM TO      the records from FROM to TO, one a line, in chain order,
                     printed as they arrive
  audit --key KEY.pem FROM TO
                     walks the chain from FROM to TO and checks every record
                     and link as they arrive; prints a summary (with
                     --stand-in, --key may be left out: the stand-in's own
                     key is used); on a terminal, shows its progress on
                     standard error: records a second and the time left
  decode [FILE]      decode a record document from FILE, or standard input
  verify --key KEY.pem [FILE...]
                     check the records of the FILEs (or of standard input)
                     against the service's public key (a PEM PUBLIC KEY or
                     CERTIFICATE; a certificate's dates are not checked),
                     and the links between them in the order given; prints
                     each record's time stamp and verdict

options:
  --base URL         ask the service at URL (http:// or https://, a host, an
                     optional port) with kept-alive connections
  --ca-file FILE     with an https URL: trust the certificates in FILE
                     instead of the system's
  --stand-in         answer from a local stand-in of the service, started for
                     this run on 127.0.0.1
  --help             this text

Without --base or --stand-in, the service the library was built for is
asked over plain HTTP, through http_proxy if set.

exit codes:
  0 done: a record printed, or all checks passed
  1 the reply or the file was not a record, or the range holds none
  2 wrong usage
  3 the exchange failed (FetchError)
  4 an integer field does not read (ReadError)
  5 FILE, KEY.pem or standard input could not be read
  6 verify or audit: a record or a link has a flaw
  7 standard output could not be written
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

bool standardInputClosed = false;

// A standard descriptor that is closed would be taken by the next file this
// program opens, which would then be read as standard input or written as
// output. Each one closed is taken by /dev/null instead, opened so that
// using it fails as using the closed one would have.
void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 0) standardInputClosed = true;
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

// The whole of `path`, or of standard input for null; nothing when it
// cannot be read (missing, a directory, a read error).
std::optional<std::string> readAll(const char* path) {
  if (path == nullptr && standardInputClosed) return std::nullopt;
  std::FILE* file = path ? std::fopen(path, "rb") : stdin;
  if (file == nullptr) return std::nullopt;
  std::string data;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    data.append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  if (path) std::fclose(file);
  if (failed) return std::nullopt;
  return data;
}

int cannotRead(const char* path, const std::string& why = "") {
  std::cerr << "beacon-record: cannot read "
            << (path ? path : "standard input") << why << "\n";
  return kNoInput;
}

// Prints `text` on standard output; kNoOutput when it could not be written.
int print(const std::string& text, int exit) {
  std::cout << text << std::flush;
  if (!std::cout) {
    std::cerr << "beacon-record: cannot write standard output\n";
    return kNoOutput;
  }
  return exit;
}

std::optional<std::int64_t> readableTimeStamp(const Record& record) {
  try {
    return record.timeStamp();
  } catch (const ReadError&) {
    return std::nullopt;
  }
}

std::string timeStampOf(const Record& record) {
  const auto ts = readableTimeStamp(record);
  return ts ? std::to_string(*ts) : "?";
}

// The records of `files` checked one by one and each against the one before.
int verify(const PublicKey& key, std::vector<const char*> files) {
  if (files.empty()) files.push_back(nullptr);  // standard input
  std::vector<Record> records;
  for (const char* file : files) {
    const auto document = readAll(file);
    if (!document) return cannotRead(file);
    auto record = getRecord(*document);
    if (!record) {
      std::cerr << "beacon-record: no record: "
                << (file ? file : "standard input")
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
    lines << timeStampOf(records[i]) << ' '
          << (flaw == Flaw::none ? "ok" : describe(flaw)) << '\n';
    if (flaw != Flaw::none) ++flawed;
  }
  const int exit = print(lines.str(), flawed == 0 ? kOk : kFlaw);
  if (exit == kFlaw) {
    std::cerr << "beacon-record: " << flawed << " of " << records.size()
              << " records have a flaw\n";
  }
  return exit;
}

// "1:05" or "2:03:04".
std::string clockTime(double seconds) {
  const auto whole = static_cast<long long>(std::min(seconds, 1e15) + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// The audit's progress, on standard error when that is a terminal: records
// so far, records a second, and the time left, from the stamps still to
// come (up to `to`, or to now: the service signs nothing ahead) at the
// frequency of the last record and the pace so far. Redrawn in place a few
// times a second at most, and wiped at the end, before the summary.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(std::int64_t to, Clock::time_point started)
      : shown_(::isatty(2) == 1), to_(to), started_(started) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    to_ = std::min<std::int64_t>(to_, now);
  }
  ~Progress() { wipe(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(std::size_t records, const Record& last) {
    const auto now = Clock::now();
    if (!shown_ || now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double pace = seconds > 0 ? static_cast<double>(records) / seconds : 0;
    std::string line = std::to_string(records) + " records, up to " + timeStampOf(last);
    char rate[48];
    std::snprintf(rate, sizeof rate, ", %.0f records/s", pace);
    line += rate;
    const auto ts = readableTimeStamp(last);
    std::optional<std::int64_t> frequency;
    try {
      frequency = last.frequency();
    } catch (const ReadError&) {
    }
    if (ts && frequency && *frequency > 0 && pace > 0) {
      // In doubles: a stamp far before `to` would overflow the difference.
      const double toCome = *ts < to_ ? (static_cast<double>(to_) - static_cast<double>(*ts)) /
                                            static_cast<double>(*frequency)
                                      : 0.0;
      line += ", about " + clockTime(toCome / pace) + " left";
    }
    draw(line);
  }

  void wipe() {
    if (width_ > 0) draw("");
  }

 private:
  // Over the line before, padded to its width, as a terminal that knows no
  // escape sequences shows it too; the cursor back at the start when wiped.
  void draw(const std::string& line) {
    std::string padded = line;
    if (padded.size() < width_) padded.append(width_ - padded.size(), ' ');
    std::cerr << '\r' << padded << (line.empty() ? "\r" : "") << std::flush;
    width_ = line.size();
  }

  const bool shown_;
  std::int64_t to_;
  const Clock::time_point started_;
  Clock::time_point drawn_{};
  std::size_t width_ = 0;
};

// The records from `from` to `to`, one a line, each part of the walk
// printed as it arrives, so that a range of any length is held no more
// than a part at a time.
int range(const Client& client, std::int64_t from, std::int64_t to) {
  std::size_t printed = 0;
  int exit = kOk;
  client.getChain(from, to, [&](std::span<const Record> part) {
    std::ostringstream lines;  // a part whole or not at all, should a field fail
    for (const Record& r : part) lines << r << '\n';
    exit = print(lines.str(), kOk);
    printed += part.size();
    return exit == kOk;
  });
  if (exit != kOk) return exit;
  if (printed == 0) {
    std::cerr << "beacon-record: no record: the range holds none\n";
    return kAbsent;
  }
  return kOk;
}

// Walks from `from` to `to` and checks each part of the walk as it arrives,
// on all cores, keeping no more than that part and the record before it,
// whatever the range. After the first flaw the walk goes on unchecked, so
// that the summary counts the whole range as before.
int audit(const Client& client, const PublicKey& key, std::int64_t from,
          std::int64_t to) {
  const auto started = std::chrono::steady_clock::now();
  ChainChecker checker(key, 0);
  std::size_t records = 0;
  std::string first, last;  // time stamps, as the summary shows them
  std::optional<ChainFlaw> flaw;
  std::string flawedAt;
  {
    Progress progress(to, started);
    if (from <= to) {
      client.getChain(from, to, [&](std::span<const Record> part) {
        if (records == 0) first = timeStampOf(part.front());
        if (!flaw) {
          flaw = checker.add(part);
          if (flaw) flawedAt = timeStampOf(part[flaw->index - records]);
        }
        records += part.size();
        last = timeStampOf(part.back());
        progress.update(records, part.back());
        return true;
      });
    }
  }
  if (records == 0) {
    std::cerr << "beacon-record: no record from " << from << " to " << to << "\n";
    return kAbsent;
  }
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started).count();
  std::ostringstream summary;
  summary << records << " records from " << first << " to " << last << ": ";
  if (flaw) {
    summary << "first flaw at " << flawedAt << " (record " << flaw->index + 1
            << "): " << flaw->flaw;
  } else {
    summary << "all pass";
  }
  char took[32];
  std::snprintf(took, sizeof took, " (%.2f s)\n", seconds);
  summary << took;
  const int exit = print(summary.str(), flaw ? kFlaw : kOk);
  if (exit == kFlaw) std::cerr << "beacon-record: the chain has a flaw\n";
  return exit;
}

// Reads the key of a --key option; kOk or the exit code of the failure.
int readKey(const char* path, std::optional<PublicKey>& key) {
  const auto pem = readAll(path);
  if (!pem) return cannotRead(path);
  try {
    key = PublicKey::fromPem(*pem);
  } catch (const std::invalid_argument& e) {
    return cannotRead(path, std::string(": ") + e.what());
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  guardStandardDescriptors();
  std::vector<const char*> args(argv + 1, argv + argc);
  std::size_t next = 0;
  const auto more = [&] { return next < args.size(); };
  const auto is = [&](const char* word) {
    return more() && std::strcmp(args[next], word) == 0;
  };

  bool useStandIn = false;
  const char* base = nullptr;
  std::string caFile;
  for (;;) {
    if (is("--help")) {
      return print(kHelp, kOk);
    } else if (is("--stand-in")) {
      useStandIn = true;
      ++next;
    } else if (is("--base") || is("--ca-file")) {
      if (next + 1 >= args.size()) {
        return usage(std::string(args[next]) + " needs a value");
      }
      if (is("--base")) {
        base = args[next + 1];
      } else {
        caFile = args[next + 1];
      }
      next += 2;
    } else {
      break;
    }
  }
  if (useStandIn && base) return usage("--stand-in and --base exclude each other");
  if (!more()) return usage("no command");
  const std::string command = args[next++];

  std::optional<PublicKey> key;
  if ((command == "verify" || command == "audit") && is("--key")) {
    if (next + 1 >= args.size()) return usage("--key needs a file");
    if (const int failed = readKey(args[next + 1], key)) return failed;
    next += 2;
  }
  if (command == "verify") {
    if (!key) return usage("verify needs --key KEY.pem");
    return verify(*key, std::vector<const char*>(args.begin() + static_cast<std::ptrdiff_t>(next), args.end()));
  }
  if (command == "decode") {
    if (args.size() > next + 1) return usage("too many arguments");
    const char* file = more() ? args[next] : nullptr;
    const auto document = readAll(file);
    if (!document) return cannotRead(file);
    const auto record = getRecord(*document);
    if (!record) {
      std::cerr << "beacon-record: no record: the input is not a record document\n";
      return kAbsent;
    }
    try {
      std::ostringstream line;  // whole or not at all, should a field fail
      line << *record << '\n';
      return print(line.str(), kOk);
    } catch (const ReadError& e) {
      std::cerr << "beacon-record: " << e.what() << "\n";
      return kReadError;
    }
  }

  // The commands that ask the service: their time stamps first.
  const bool isRange = command == "range" || command == "audit";
  using Member = std::optional<Record> (Client::*)(std::int64_t) const;
  using Free = std::optional<Record> (*)(std::int64_t);
  const struct {
    const char* name;
    Member member;
    Free free;
  } queries[] = {
      {"current", &Client::getCurrentRecord, getCurrentRecord},
      {"previous", &Client::getPreviousRecord, getPreviousRecord},
      {"next", &Client::getNextRecord, getNextRecord},
      {"start-chain", &Client::getStartChainRecord, getStartChainRecord},
  };
  const auto* query = &queries[0];
  while (query != std::end(queries) && command != query->name) ++query;
  const std::size_t wanted = command == "last" ? 0 : isRange ? 2 : 1;
  if (command != "last" && !isRange && query == std::end(queries)) {
    return usage("unknown command '" + command + "'");
  }
  if (args.size() - next != wanted) {
    return usage(command + (wanted == 0   ? " takes no time stamp"
                            : wanted == 1 ? " needs one time stamp"
                                          : " needs FROM and TO"));
  }
  std::vector<std::int64_t> stamps;
  for (; more(); ++next) {
    const auto ts = timeStamp(args[next]);
    if (!ts) return usage("not a 64-bit time stamp: '" + std::string(args[next]) + "'");
    stamps.push_back(*ts);
  }

  try {
    std::unique_ptr<beacon_test::StandIn> standIn;
    if (useStandIn) {
      standIn = std::make_unique<beacon_test::StandIn>();
      beacon_test::useProxy(*standIn);
      if (command == "audit" && !key) key = PublicKey::fromPem(standIn->publicKeyPem());
    }
    if (command == "audit" && !key) return usage("audit needs --key KEY.pem");
    std::optional<Client> client;
    if (base) {
      client.emplace(base, ClientOptions{caFile});
    } else if (isRange) {
      client.emplace(standIn ? standIn->baseUrl() : "http://" BEACON_RECORD_HOST);
    }

    if (command == "audit") return audit(*client, *key, stamps[0], stamps[1]);
    if (command == "range") return range(*client, stamps[0], stamps[1]);
    const std::optional<Record> record =
        command == "last" ? (client ? client->getLastRecord() : getLastRecord())
        : client          ? ((*client).*(query->member))(stamps[0])
                          : query->free(stamps[0]);
    if (!record) {
      std::cerr << "beacon-record: no record: the reply is not a record document\n";
      return kAbsent;
    }
    std::ostringstream line;  // whole or not at all, should a field fail
    line << *record << '\n';
    return print(line.str(), kOk);
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  } catch (const FetchError& e) {
    std::cerr << "beacon-record: fetch failed (" << kindName(e.kind()) << "): " << e.description()
              << "\n";
    return kFetchError;
  } catch (const ReadError& e) {
    std::cerr << "beacon-record: " << e.what() << "\n";
    return kReadError;
  }
}
