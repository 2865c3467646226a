/*
 * Splits the command line in two stages. readCommandLine takes the general options and the command
 * and leaves the words after it unread; CommandWords then sorts those words into options and
 * operands by the table the command passes in. The command checks the operand count with
 * expectOperands before it indexes them, and timeArgument turns an operand into an integer. Wrong
 * usage at either stage leaves as a UsageError.
 */
#include "arguments.hpp"

#include <algorithm>
#include <charconv>  // std::from_chars
#include <cstring>

#include "messages.hpp"

namespace beacon_record {

CommandLine readCommandLine(std::span<const char* const> args) {
  CommandLine line;
  std::size_t next = 0;
  const auto is = [&](std::string_view word) { return next < args.size() && args[next] == word; };
  for (;;) {
    if (is("--help")) {
      line.ask = CommandLine::Ask::help;
      return line;
    } else if (is("--stand-in")) {
      line.options.standIn = true;
      ++next;
    } else if (is("--base") || is("--ca-file")) {
      if (next + 1 >= args.size()) throw UsageError(std::string(args[next]) + " needs a value");
      (is("--base") ? line.options.base : line.options.caFile) = args[next + 1];
      next += 2;
    } else {
      // Any other word ends the general options, even one that starts with "--": it is taken as
      // the command below.
      break;
    }
  }
  if (line.options.standIn && line.options.base) {
    throw UsageError("--stand-in and --base exclude each other");
  }
  if (next == args.size()) throw UsageError("no command");
  line.command = args[next++];
  line.words.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return line;
}

CommandWords::CommandWords(std::string_view command, std::span<const std::string> words,
                           std::span<const OptionSpec> options)
    : command_(command) {
  std::size_t next = 0;
  // The first word without "--" ends the options, so a negative stamp such as -5 is an operand,
  // and so is an option written after an operand.
  for (; next < words.size() && words[next].starts_with("--"); ++next) {
    const std::string& word = words[next];
    if (word == "--") {
      ++next;
      break;
    }
    const auto spec = std::find_if(options.begin(), options.end(),
                                   [&](const OptionSpec& o) { return o.name == word; });
    if (spec == options.end()) {
      throw UsageError(command_ + ": unknown option " + quoted(word));
    }
    if (options_.contains(word)) throw UsageError(command_ + ": " + word + " given twice");
    // Cannot wrap below zero, as next < words.size() here. With --key k.pem 1 2, next is 0 and 3
    // words remain for 1 value; the value moves next to 1 and the loop to 2, the first operand.
    if (words.size() - next - 1 < spec->values) {
      throw UsageError(command_ + ": " + word + " needs " +
                       (spec->values == 1 ? "a value" : std::to_string(spec->values) + " values"));
    }
    // Makes the entry even for an option of no values, so that has() finds it.
    std::vector<std::string>& values = options_[word];
    for (std::size_t i = 0; i < spec->values; ++i) values.push_back(words[++next]);
  }
  operands_.assign(words.begin() + static_cast<std::ptrdiff_t>(next), words.end());
}

bool CommandWords::has(std::string_view option) const { return options_.contains(option); }

// Empty both for an option not given and for one without values; has() tells them apart. The span
// points into this object and must not outlive it.
std::span<const std::string> CommandWords::values(std::string_view option) const {
  const auto found = options_.find(option);
  if (found == options_.end()) return {};
  return found->second;
}

void CommandWords::expectOperands(std::size_t count, std::string_view what) const {
  if (operands_.size() == count) return;
  if (count == 0) throw UsageError(command_ + " takes no " + std::string(what));
  throw UsageError(command_ + " needs " + std::string(what) + ", not " +
                   std::to_string(operands_.size()) + " argument" +
                   (operands_.size() == 1 ? "" : "s"));
}

std::int64_t timeArgument(std::string_view name, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12x" is caught by ptr != end and a
  // number beyond 64 bits by ec.
  if (ec != std::errc{} || ptr != end || text.empty()) {
    throw UsageError(std::string(name) + ": not a 64-bit time stamp: " + quoted(text));
  }
  return value;
}

}  // namespace beacon_record
