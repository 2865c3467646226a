// beacon-stand-in: runs the local stand-in of the service until stopped.
//
//   build/default/tools/beacon-stand-in [OPTIONS] [PORT] &
//   export http_proxy=http://127.0.0.1:PORT   (what it prints), for the free
//   queries; a Client takes the address it prints. With --key-file, the
//   public key that signed its chain is written to FILE, for audit --key.
//
// Its chain is signed once for each shape and kept in the build tree
// (BEACON_STAND_IN_CACHE), as long chains take a minute or more to sign. A
// live chain (--live), which ends at the time of the start and grows on the
// clock, is signed at each start.
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "stand_in/chain_cache.hpp"
#include "stand_in/stand_in.hpp"

namespace {

constexpr const char* kUsage =
    "usage: beacon-stand-in [--key-file FILE] [--records N] [--frequency SECONDS]\n"
    "                       [--gap-every K | --live] [PORT]\n";

constexpr const char* kHelp = R"(
Runs a stand-in of the beacon service on 127.0.0.1 until stopped (SIGINT or
SIGTERM), and prints its addresses and the span of its chain.

  --key-file FILE      write the public key that signed the chain to FILE
  --records N          the chain's length, 1 to 1000000 (8)
  --frequency SECONDS  the time between records, 1 to 2147483647 (60)
  --gap-every K        after every K records one is missing, and the record
                       after the gap has status 2 (0: no gaps, the default)
  --live               a chain that grows on the clock: its N records end at
                       the latest multiple of SECONDS (since the epoch) at or
                       before the start, and the record of each later one is
                       served from that second on, signed and linked to the
                       one before; signed at each start, not kept
  PORT                 the port to listen on (0, the default: one the system
                       picks)

A chain of up to 100000 records is signed once and kept under the build
tree, so that later starts read it; a 2048-bit key signs about a thousand
records a second. A live chain starts with status 1 where it starts.
)";

// The most records a chain may have: a million take some 17 minutes to sign
// and a gigabyte to hold.
constexpr std::uint64_t kMostRecords = 1000000;

int refuse(const std::string& problem) {
  std::cerr << "beacon-stand-in: " << problem << "\n" << kUsage;
  return 2;
}

// `text` as a whole decimal number from `least` to `most`.
std::optional<std::uint64_t> number(const char* text, std::uint64_t least, std::uint64_t most) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc{} || ptr != end || ptr == text || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const char* keyFile = nullptr;
  beacon_test::ChainShape shape;
  shape.frequency = beacon_test::StandIn::kFrequency;
  std::optional<std::uint64_t> port;
  bool live = false;
  bool gapsAsked = false;
  const struct {
    const char* name;
    const char* what;
    std::uint64_t least, most;
  } numbers[] = {
      {"--records", "a number of records from 1 to 1000000", 1, kMostRecords},
      {"--frequency", "a number of seconds from 1 to 2147483647", 1,
       std::numeric_limits<std::int32_t>::max()},
      {"--gap-every", "a number of records, 0 for no gaps", 0,
       std::numeric_limits<std::size_t>::max()},
  };
  for (int next = 1; next < argc; ++next) {
    const std::string arg = argv[next];
    if (arg == "--help") {
      std::cout << kUsage << kHelp;
      return std::cout.flush() ? 0 : 1;
    }
    if (arg == "--live") {
      live = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      if (port) return refuse("one port only");
      port = number(argv[next], 0, 65535);
      if (!port) return refuse("not a port from 0 to 65535: '" + arg + "'");
      continue;
    }
    if (next + 1 >= argc) return refuse(arg + " needs a value");
    const char* value = argv[++next];
    if (arg == "--key-file") {
      keyFile = value;
      continue;
    }
    const auto* option = std::begin(numbers);
    while (option != std::end(numbers) && arg != option->name) ++option;
    if (option == std::end(numbers)) return refuse("unknown option '" + arg + "'");
    const auto n = number(value, option->least, option->most);
    if (!n) return refuse(arg + " takes " + option->what + ", not '" + value + "'");
    if (option == &numbers[0]) shape.length = static_cast<std::size_t>(*n);
    if (option == &numbers[1]) shape.frequency = static_cast<std::int64_t>(*n);
    if (option == &numbers[2]) {
      shape.gapEvery = static_cast<std::size_t>(*n);
      gapsAsked = true;
    }
  }
  if (live && gapsAsked) return refuse("--gap-every does not go with --live");

  // Signed before the signals are blocked, so that a long signing can be
  // interrupted (a live chain is signed by the stand-in as it starts).
  beacon_test::SignedChain chain;
  if (!live) chain = beacon_test::keptChain(BEACON_STAND_IN_CACHE, shape, &std::cerr);
  std::string publicKey = live ? std::string() : chain.publicKeyPem();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // for sigwait, in every thread

  beacon_test::StandInOptions options;
  options.port = static_cast<std::uint16_t>(port.value_or(0));
  options.chainLength = shape.length;
  options.frequency = shape.frequency;
  options.live = live;
  std::optional<beacon_test::StandIn> standIn;
  try {
    if (live) {
      standIn.emplace(options);
    } else {
      standIn.emplace(options, std::move(chain.documents), std::move(publicKey));
    }
  } catch (const std::system_error& e) {
    std::cerr << "beacon-stand-in: cannot listen on 127.0.0.1: " << e.what() << "\n";
    return 1;
  }
  if (keyFile) {
    std::ofstream out(keyFile, std::ios::binary);
    out << standIn->publicKeyPem();
    if (!out.flush()) {
      std::cerr << "beacon-stand-in: cannot write " << keyFile << "\n";
      return 1;
    }
  }
  std::cout << "http_proxy=" << standIn->proxyUrl() << "\n"
            << "base=" << standIn->baseUrl() << "\n"
            << "records from " << standIn->timeStamp(0) << " to "
            << standIn->timeStamp(standIn->chain().size() - 1) << ", every " << shape.frequency
            << " s";
  if (shape.gapEvery > 0) std::cout << ", one missing after every " << shape.gapEvery;
  if (live) std::cout << ", and one more every " << shape.frequency << " s from now on";
  std::cout << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
}
