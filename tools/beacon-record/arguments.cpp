#include "arguments.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>  // std::from_chars
#include <chrono>
#include <stdexcept>
#include <utility>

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

namespace {

// The global options, taken before or after the command.
constexpr OptionSpec kGlobal[] = {
    {"--base", 1},    {"--ca-file", 1},         {"--stand-in", 0}, {"--json", 0},
    {"--timeout", 1}, {"--connect-timeout", 1}, {"--retries", 1},  {"--user-agent", 1},
    {"--proxy", 1},   {"--verbose", 0},
};

const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
  const auto found = std::find_if(specs.begin(), specs.end(),
                                  [&](const OptionSpec& o) { return o.name == name; });
  return found == specs.end() ? nullptr : &*found;
}

// Each option keeps every value given, so that one given twice is told
// here, in the tool's words, rather than by CLI11.
void addOptions(CLI::App& app, std::span<const OptionSpec> specs) {
  for (const OptionSpec& spec : specs) {
    // The one short form besides -h.
    const std::string names = spec.name == "--verbose" ? "-v,--verbose" : std::string(spec.name);
    CLI::Option* option = spec.values == 0 ? app.add_flag(names) : app.add_option(names);
    if (spec.values == 0) {
      option->disable_flag_override();  // "--json=no" is refused, not read
    } else {
      // All its values as one item, which CLI11 then takes whatever they
      // look like ("--integers -5 5 3", "--at -15m") and misses none of.
      option->type_size(static_cast<int>(spec.values))->expected(1);
    }
    // No "[a,b]" read as two values.
    option->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
}

// The values given of each option in `specs` that was given; throws
// UsageError, its message starting with `prefix`, for one given twice.
std::map<std::string, std::vector<std::string>, std::less<>> given(
    const CLI::App& app, std::span<const OptionSpec> specs, const std::string& prefix,
    std::string_view repeatable = {}) {
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  for (const OptionSpec& spec : specs) {
    const CLI::Option* option = app.get_option(std::string(spec.name));
    if (option->count() == 0) continue;
    const std::size_t each = std::max<std::size_t>(spec.values, 1);
    if (option->count() > each && spec.name != repeatable) {
      throw UsageError(prefix + std::string(spec.name) + " given twice");
    }
    values[std::string(spec.name)] =
        spec.values == 0 ? std::vector<std::string>{} : option->results();
  }
  return values;
}

// The command CLI11 went into, as "draw page"; empty for none.
std::pair<const CLI::App*, std::string> deepestCommand(const CLI::App& app) {
  const CLI::App* at = &app;
  std::string name;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    name += (name.empty() ? "" : " ") + at->get_name();
  }
  return {at, name};
}

// Whether `name` is a flag, of any command or a global one.
bool isFlag(std::string_view name, std::span<const CommandSpec> commands) {
  if (const OptionSpec* spec = findSpec(kGlobal, name)) return spec->values == 0;
  for (const CommandSpec& command : commands) {
    if (const OptionSpec* spec = findSpec(command.options, name)) return spec->values == 0;
  }
  return false;
}

const CommandSpec* findCommandSpec(std::span<const CommandSpec> commands, std::string_view name) {
  const auto found = std::find_if(commands.begin(), commands.end(),
                                  [&](const CommandSpec& c) { return c.name == name; });
  return found == commands.end() ? nullptr : &*found;
}

// What CLI11 could not place: an option no one takes where it stands, a
// command that is none, or nothing at all; CLI11's own words for what is
// none of those (`error`).
std::string leftOver(const CLI::App& app, std::span<const CommandSpec> commands,
                     const CLI::ParseError& error) {
  const std::string command = deepestCommand(app).second;
  std::vector<std::string> left = app.remaining(true);
  if (left.empty()) return command.empty() ? "no command" : error.what();
  const std::string& first = left.front();
  if (first == "--") return "-- ends a command's options, after the command";
  if (first.size() > 1 && first.starts_with('-')) {
    const std::string name = first.substr(0, first.find('='));
    const CommandSpec* spec = findCommandSpec(commands, command);
    if (spec && findSpec(spec->options, name)) {
      return name + " is an option of " + command + ": give it after the command";
    }
    return (command.empty() ? "" : command + ": ") + "unknown option " +
           beacon_record::quoted(first);
  }
  return "unknown command " + beacon_record::quoted(first);
}

// CLI11's "NAME: 1 required TEXT missing", "NAME was given a disallowed
// flag override", in the tool's words.
std::string mismatch(const CLI::App& app, const CLI::ArgumentMismatch& error,
                     std::span<const CommandSpec> commands) {
  const std::string what = error.what();
  std::string name = what.substr(0, what.find_first_of(": "));
  if (!name.starts_with('-')) name = "--" + name;  // a flag's, named without its dashes
  const std::string command = deepestCommand(app).second;
  const OptionSpec* spec = findSpec(kGlobal, name);
  std::string prefix;
  if (!spec) {
    // An option of the command, or of draw below one of its own.
    for (std::string at = command; !spec && !at.empty();) {
      if (const CommandSpec* c = findCommandSpec(commands, at)) spec = findSpec(c->options, name);
      const std::size_t space = at.rfind(' ');
      at = space == std::string::npos ? "" : at.substr(0, space);
    }
    if (!command.empty()) prefix = command + ": ";
  }
  if (!spec) return prefix + what;
  if (spec->values == 0) return prefix + name + " takes no value";
  return prefix + name + " needs " +
         (spec->values == 1 ? std::string("a value") : std::to_string(spec->values) + " values");
}

std::chrono::seconds positiveDuration(std::string_view option, const std::string& text) {
  std::int64_t seconds = 0;
  try {
    seconds = readDuration(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string(option) + ": " + e.what());
  }
  if (seconds == 0) {
    throw UsageError(std::string(option) + ": " + beacon_record::quoted(text) +
                     " is no time: 1s at least");
  }
  return std::chrono::seconds(seconds);
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
  });
}

Options readOptions(const std::map<std::string, std::vector<std::string>, std::less<>>& given) {
  Options options;
  const auto value = [&](std::string_view name) -> const std::string* {
    const auto found = given.find(name);
    return found == given.end() ? nullptr : &found->second.front();
  };
  options.json = given.contains("--json");
  options.standIn = given.contains("--stand-in");
  options.verbose = given.contains("--verbose");
  if (given.contains("--base")) options.bases = given.find("--base")->second;
  if (const std::string* v = value("--ca-file")) options.caFile = *v;
  if (const std::string* v = value("--timeout")) {
    options.timeout = positiveDuration("--timeout", *v);
  }
  if (const std::string* v = value("--connect-timeout")) {
    options.connectTimeout = positiveDuration("--connect-timeout", *v);
  }
  if (const std::string* v = value("--retries")) {
    int retries = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), retries);
    if (ec != std::errc{} || end != v->data() + v->size() || v->empty() || retries < 0) {
      throw UsageError("--retries N: not a count of 0 or more: " + beacon_record::quoted(*v));
    }
    options.retries = retries;
  }
  if (const std::string* v = value("--user-agent")) {
    // A header's text: a line break would start another header.
    if (hasControl(*v)) throw UsageError("--user-agent: a User-Agent has no control characters");
    options.userAgent = *v;
  }
  if (const std::string* v = value("--proxy")) {
    if (v->empty()) {
      throw UsageError("--proxy: a proxy's URL, not empty (no_proxy='*' in the environment asks "
                       "without one)");
    }
    if (hasControl(*v)) throw UsageError("--proxy: a URL has no control characters");
    options.proxy = *v;
  }

  if (options.standIn && !options.bases.empty()) {
    throw UsageError("--stand-in and --base exclude each other");
  }
  if (options.caFile) {
    // Only TLS has certificates to trust: the file would be silently unused.
    if (options.bases.empty()) throw UsageError("--ca-file needs --base with an https:// URL");
    for (const std::string& base : options.bases) {
      std::string scheme = base.substr(0, 8);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
      if (scheme != "https://") {
        throw UsageError("--ca-file is for an https:// --base, not " + beacon_record::quoted(base));
      }
    }
  }
  return options;
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> args,
                            std::span<const CommandSpec> commands) {
  checkArguments(args);
  CLI::App app("", "beacon-record");
  app.set_help_flag();  // the tool's own, below, lest each command inherit CLI11's
  std::map<std::string, CLI::App*, std::less<>> apps;
  for (const CommandSpec& spec : commands) {
    const std::string name(spec.name);
    const std::size_t space = name.rfind(' ');
    CLI::App& parent = space == std::string::npos ? app : *apps.at(name.substr(0, space));
    CLI::App* command = parent.add_subcommand(name.substr(space + 1));
    // What the command does not take is asked of the one above it, up to
    // the global options.
    command->fallthrough();
    // Every word that is no option, however many: CLI11 fills a positional
    // up to its least count, which is set past any command line.
    command->add_option("operands")
        ->expected(CLI::detail::expected_max_vector_size, CLI::detail::expected_max_vector_size)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addOptions(*command, spec.options);
    apps[name] = command;
  }
  for (const CommandSpec& spec : commands) {
    // draw's own (announce, check, page): one at most, and once it is read
    // no other name is a command.
    const std::size_t space = spec.name.rfind(' ');
    if (space != std::string_view::npos) {
      apps.at(std::string(spec.name.substr(0, space)))->require_subcommand(0, 1);
    }
  }
  app.require_subcommand(1);
  // Before anything else is refused; a value of an option ("--label -h")
  // is no ask for help.
  app.add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
  app.add_flag_callback("--version", [] { throw CLI::CallForVersion(); })->trigger_on_parse();
  addOptions(app, kGlobal);

  CommandLine line;
  std::vector<std::string> reversed;  // as CLI11 reads them, last first
  for (std::size_t i = args.size(); i-- > 0;) {
    const std::string_view arg = args[i];
    // CLI11 would take the next argument as the value of "--opt=": the
    // value is the empty one written (a flag's, CLI11 reads as none).
    if (arg.starts_with("--") && arg.ends_with('=') && arg.find('=') == arg.size() - 1 &&
        !isFlag(arg.substr(0, arg.size() - 1), commands) &&
        std::find(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i),
                  std::string_view("--")) == args.begin() + static_cast<std::ptrdiff_t>(i)) {
      reversed.emplace_back();
      reversed.emplace_back(arg.substr(0, arg.size() - 1));
    } else {
      reversed.emplace_back(arg);
    }
  }
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.ask = CommandLine::Ask::help;
    return line;
  } catch (const CLI::CallForVersion&) {
    line.ask = CommandLine::Ask::version;
    return line;
  } catch (const CLI::ArgumentMismatch& e) {
    throw UsageError(mismatch(app, e, commands));
  } catch (const CLI::ParseError& e) {
    // Extras, or no command: what was left says which.
    throw UsageError(leftOver(app, commands, e));
  }

  const auto [at, command] = deepestCommand(app);
  line.options = readOptions(given(app, kGlobal, "", "--base"));
  line.command = command;
  const CommandSpec* spec = findCommandSpec(commands, command);
  std::vector<std::string> operands = at->get_option("operands")->results();
  if (at->get_parent() != &app) {
    // One of draw's own: draw took what it does not (CLI11 asks the command
    // above), and none of that is this one's.
    const CLI::App& above = *at->get_parent();
    const CommandSpec* aboveSpec = findCommandSpec(commands, above.get_name());
    for (const OptionSpec& option : aboveSpec->options) {
      if (above.get_option(std::string(option.name))->count() > 0) {
        throw UsageError(command + ": unknown option " + beacon_record::quoted(option.name));
      }
    }
    if (const std::vector<std::string>& before = above.get_option("operands")->results();
        !before.empty()) {
      throw UsageError(command + " comes right after " + above.get_name() + ", not after " +
                       beacon_record::quoted(before.front()));
    }
  }
  line.words =
      CommandWords(command, given(*at, spec->options, command + ": "), std::move(operands));
  return line;
}

CommandWords::CommandWords(std::string command,
                           std::map<std::string, std::vector<std::string>, std::less<>> options,
                           std::vector<std::string> operands)
    : command_(std::move(command)), options_(std::move(options)), operands_(std::move(operands)) {}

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
