// beacon-record: its commands, each given the words readCommandLine read
// for it. Each returns the exit code; the failures that end a run
// (UsageError, InputError, OutputError and the library's) are thrown, for
// main to report.
#ifndef BEACON_RECORD_COMMANDS_HPP
#define BEACON_RECORD_COMMANDS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "beacon/verify.hpp"
#include "exit_codes.hpp"
#include "output.hpp"

namespace beacon_record {

using Command = int (*)(const CommandLine& line, const Output& output);

// last, current, previous, next, start-chain: one record.
int query(const CommandLine& line, const Output& output);
// range FROM TO
int range(const CommandLine& line, const Output& output);
// audit [--key KEY.pem] FROM TO
int audit(const CommandLine& line, const Output& output);
// sync --archive FILE [--key KEY.pem] [--from TS]
int sync(const CommandLine& line, const Output& output);
// export --archive FILE [--xml DIR] FROM TO
int exportRecords(const CommandLine& line, const Output& output);
// decode [FILE]
int decode(const CommandLine& line, const Output& output);
// verify --key KEY.pem [FILE...]
int verify(const CommandLine& line, const Output& output);
// follow [--key KEY.pem] [--after TS]
int follow(const CommandLine& line, const Output& output);
// draw (--at TS [--key KEY.pem] | --seed TEXT) METHOD
int draw(const CommandLine& line, const Output& output);

// range --archive FILE FROM TO, after range has read its words.
int rangeFromArchive(const std::string& path, std::int64_t from, std::int64_t to,
                     const Output& output);

// What audit --archive is asked to do.
struct ArchiveAudit {
  std::string path;
  Net::Beacon::PublicKey key;
  std::int64_t from = 0, to = 0;
  std::size_t maxFlaws = 0;
  bool offline = false, recheck = false;
};
int auditArchive(const ArchiveAudit& asked, const CommandLine& line, const Output& output);

// Every command ("draw page" for one of draw's own) and its options, for
// readCommandLine.
std::vector<CommandSpec> grammar();

// The command called `name`; null for none.
Command findCommand(std::string_view name);

}  // namespace beacon_record

#endif  // BEACON_RECORD_COMMANDS_HPP
