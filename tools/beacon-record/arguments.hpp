// beacon-record: reading its command line, the options before the command
// and each command's own words.
#ifndef BEACON_RECORD_ARGUMENTS_HPP
#define BEACON_RECORD_ARGUMENTS_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_record {

// The options before the command.
struct Options {
  bool json = false;  // JSON lines on standard output
  bool standIn = false;
  std::vector<std::string> bases;  // each --base, in order
  std::optional<std::string> caFile;
};

struct CommandLine {
  enum class Ask { run, help, version };
  Ask ask = Ask::run;
  Options options;
  std::string command;
  std::vector<std::string> words;  // after the command
};

// The longest argument taken: room for any path, far below the 128 KiB an
// argument may have on Linux.
inline constexpr std::size_t kLongestArgument = 4096;

// Where `text` stops being UTF-8 (shortest forms, no surrogates, nothing
// past U+10FFFF); nothing when it all is.
std::optional<std::size_t> notUtf8At(std::string_view text);

// Reads `args` (argv without the program's name). Throws UsageError naming
// the argument at fault: first for any argument longer than
// kLongestArgument or not UTF-8 text, whatever the command.
CommandLine readCommandLine(std::span<const char* const> args);

// An option a command takes, and how many values follow it.
struct OptionSpec {
  std::string_view name;
  std::size_t values;
};

// A command's words: its options, in any order, each at most once, before,
// between or after its operands ("current TS --key KEY.pem"); "--" ends the
// options, so that an operand may start with "--".
class CommandWords {
 public:
  // Throws UsageError for an option it does not take, one given twice, or
  // one missing its values.
  CommandWords(std::string_view command, std::span<const std::string> words,
               std::span<const OptionSpec> options);

  bool has(std::string_view option) const;
  // The values of `option`; empty when it was not given.
  std::span<const std::string> values(std::string_view option) const;
  const std::vector<std::string>& operands() const { return operands_; }

  // Throws UsageError unless there are `count` operands; `what` names them
  // ("FROM and TO").
  void expectOperands(std::size_t count, std::string_view what) const;

 private:
  std::string command_;
  std::map<std::string, std::vector<std::string>, std::less<>> options_;
  std::vector<std::string> operands_;
};

// The time stamp of the argument `name` (such as "FROM" or "--at"), in any
// form readTime takes, now being the system clock's. Throws UsageError
// naming the argument when `text` names no time stamp.
std::int64_t timeArgument(std::string_view name, const std::string& text);

}  // namespace beacon_record

#endif  // BEACON_RECORD_ARGUMENTS_HPP
