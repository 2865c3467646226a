#include "arguments.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "messages.hpp"
#include "time_argument.hpp"

namespace beacon_record {
namespace {

void checkArguments(std::span<const char* const> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::string which = "argument " + std::to_string(i + 1);
    if (arg.size() > kLongestArgument) {
      throw UsageError(which + " is " + std::to_string(arg.size()) + " bytes long, more than the " +
                       std::to_string(kLongestArgument) + " any argument may have");
    }
    if (const auto at = notUtf8At(arg)) {
      throw UsageError(which + " is not UTF-8 text (at byte " + std::to_string(*at + 1) + ")");
    }
  }
}

}  // namespace

std::optional<std::size_t> notUtf8At(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned lead = byte(i);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3
                               : lead < 0xf5                                    ? 4
                                                                                : 0;
    if (length == 0 || i + length > text.size()) return i;
    // The second byte's range depends on the lead, to rule out overlong
    // forms, surrogates and code points past U+10FFFF.
    const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned b = byte(i + k);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

CommandLine readCommandLine(std::span<const char* const> args) {
  checkArguments(args);
  CommandLine line;
  std::size_t next = 0;
  const auto is = [&](std::string_view word) { return next < args.size() && args[next] == word; };
  for (;;) {
    if (is("--help")) {
      line.ask = CommandLine::Ask::help;
      return line;
    } else if (is("--version")) {
      line.ask = CommandLine::Ask::version;
      return line;
    } else if (is("--json")) {
      line.options.json = true;
      ++next;
    } else if (is("--stand-in")) {
      line.options.standIn = true;
      ++next;
    } else if (is("--base") || is("--ca-file")) {
      if (next + 1 >= args.size()) throw UsageError(std::string(args[next]) + " needs a value");
      if (is("--base")) {
        line.options.bases.emplace_back(args[next + 1]);
      } else {
        line.options.caFile = args[next + 1];
      }
      next += 2;
    } else {
      break;
    }
  }
  if (line.options.standIn && !line.options.bases.empty()) {
    throw UsageError("--stand-in and --base exclude each other");
  }
  if (line.options.caFile) {
    // Only TLS has certificates to trust: the file would be silently unused.
    if (line.options.bases.empty()) {
      throw UsageError("--ca-file needs --base with an https:// URL");
    }
    const auto https = [](const std::string& base) {
      std::string scheme = base.substr(0, 8);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      });
      return scheme == "https://";
    };
    if (std::none_of(line.options.bases.begin(), line.options.bases.end(), https)) {
      throw UsageError("--ca-file is for an https:// --base, not " +
                       quoted(line.options.bases.front()));
    }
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
  for (; next < words.size(); ++next) {
    const std::string& word = words[next];
    if (word == "--") {
      ++next;
      break;
    }
    if (!word.starts_with("--")) {
      operands_.push_back(word);
      continue;
    }
    const auto spec = std::find_if(options.begin(), options.end(),
                                   [&](const OptionSpec& o) { return o.name == word; });
    if (spec == options.end()) {
      throw UsageError(command_ + ": unknown option " + quoted(word));
    }
    if (options_.contains(word)) throw UsageError(command_ + ": " + word + " given twice");
    if (words.size() - next - 1 < spec->values) {
      throw UsageError(command_ + ": " + word + " needs " +
                       (spec->values == 1 ? "a value" : std::to_string(spec->values) + " values"));
    }
    std::vector<std::string>& values = options_[word];
    for (std::size_t i = 0; i < spec->values; ++i) values.push_back(words[++next]);
  }
  operands_.insert(operands_.end(), words.begin() + static_cast<std::ptrdiff_t>(next),
                   words.end());
}

bool CommandWords::has(std::string_view option) const { return options_.contains(option); }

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
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  try {
    return readTime(text, now);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string(name) + ": " + e.what());
  }
}

}  // namespace beacon_record
