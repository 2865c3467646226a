// beacon-stand-in: its command line, read into what it is to serve and how
// it is to misbehave.
#ifndef BEACON_STAND_IN_TOOL_OPTIONS_HPP
#define BEACON_STAND_IN_TOOL_OPTIONS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "stand_in/chain_cache.hpp"
#include "stand_in/stand_in.hpp"

namespace beacon_stand_in {

using std::chrono::milliseconds;

// A stretch of time, counted from the start: [after, after + length).
struct Stretch {
  milliseconds after{0};
  milliseconds length{0};  // 0: none
};

struct ProgramOptions {
  std::uint16_t port = 0;  // 0: one the system picks
  beacon_test::ChainShape shape;
  bool live = false;
  bool tls = false;
  std::optional<std::string> keyFile;         // the public key's; "-": standard output
  std::optional<std::string> privateKeyFile;  // a live chain's key, kept across starts
  std::optional<std::string> caFile;          // the certificate's, with tls
  std::optional<std::string> cacheDir;        // where fixed chains are kept
  // The faults.
  Stretch failing;
  Stretch stale;
  milliseconds publicationDelay{0};
  milliseconds clockAhead{0};
  std::size_t refuseEvery = 0;
  int refuseStatus = 429;
  std::string retryAfter;
  beacon_test::Fault fault = beacon_test::Fault::none;
  int trickleMs = 1500;
  int delayMs = 0;
};

// The command line read: the options, or --help, or the problem with it.
struct Parsed {
  ProgramOptions options;
  bool help = false;
  std::string problem;  // empty when the command line is sound
};

Parsed parse(int argc, char** argv);

extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace beacon_stand_in

#endif  // BEACON_STAND_IN_TOOL_OPTIONS_HPP
