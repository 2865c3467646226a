// beacon-record: reading its command line. One rule for every command:
// the global options anywhere, before or after the command; a command's
// options after it, in any order with its operands; "--opt=value" or
// "--opt value"; "--" ends the options.
#ifndef BEACON_RECORD_ARGUMENTS_HPP
#define BEACON_RECORD_ARGUMENTS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_record {

// The global options.
struct Options {
  bool json = false;  // JSON lines on standard output
  bool standIn = false;
  std::vector<std::string> bases;  // each --base, in order
  std::optional<std::string> caFile;
  // What the Client is given; unset, its own defaults (the User-Agent:
  // beacon-record/VERSION).
  std::optional<std::chrono::seconds> timeout;         // --timeout: the whole exchange
  std::optional<std::chrono::seconds> connectTimeout;  // --connect-timeout
  std::optional<int> retries;                          // --retries
  std::optional<std::string> userAgent;                // --user-agent; empty: none sent
  std::optional<std::string> proxy;                    // --proxy
  bool verbose = false;  // -v, --verbose: what the Client does, on standard error
};

// An option and how many values follow it (0: a flag).
struct OptionSpec {
  std::string_view name;
  std::size_t values;
};

// A command ("draw page" for one of draw's own) and the options it takes.
struct CommandSpec {
  std::string_view name;
  std::span<const OptionSpec> options;
};

// A command's words: the options given (each at most once) and the
// operands, in order.
class CommandWords {
 public:
  CommandWords() = default;
  CommandWords(std::string command,
               std::map<std::string, std::vector<std::string>, std::less<>> options,
               std::vector<std::string> operands);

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

struct CommandLine {
  enum class Ask { run, help, version };
  Ask ask = Ask::run;
  Options options;
  std::string command;  // "draw page" for one of draw's own
  CommandWords words;   // the command's options and operands
};

// The longest argument taken: room for any path, far below the 128 KiB an
// argument may have on Linux.
inline constexpr std::size_t kLongestArgument = 4096;

// Where `text` stops being UTF-8 (shortest forms, no surrogates, nothing
// past U+10FFFF); nothing when it all is.
std::optional<std::size_t> notUtf8At(std::string_view text);

// Reads `args` (argv without the program's name) by the grammar of
// `commands` and the global options. -h or --help anywhere before "--"
// asks for help, --version for the version, whatever else is wrong.
// Throws UsageError naming the argument at fault: first for any argument
// longer than kLongestArgument or not UTF-8 text, whatever the command;
// then for no command or an unknown one, an option unknown where it
// stands, one given twice (but --base), one missing its values, and a
// global option's value that does not read.
CommandLine readCommandLine(std::span<const char* const> args,
                            std::span<const CommandSpec> commands);

// The time stamp of the argument `name` (such as "FROM" or "--at"), in any
// form readTime takes, now being the system clock's. Throws UsageError
// naming the argument when `text` names no time stamp.
std::int64_t timeArgument(std::string_view name, const std::string& text);

}  // namespace beacon_record

#endif  // BEACON_RECORD_ARGUMENTS_HPP
