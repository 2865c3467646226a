/*
 * Turns the command line into a Parsed: the settings for a run, a request for help, or the first
 * problem found, as text for main to print. parse() builds a table with a row for each option,
 * whose callback checks a value and stores it in one field of the result. A loop over the
 * arguments finds the row for each option and calls it, noting the names met in a set. Rules
 * between options are checked only after that loop, so their order on the command line does not
 * matter. Nothing is printed and no file is opened here.
 */
#include "options.hpp"

#include <charconv>  // std::from_chars
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace beacon_stand_in {

using beacon_test::Fault;

// main prints this after a refused command line, and ahead of kHelp for --help.
const char* const kUsage =
    "usage: beacon-stand-in [--key-file FILE] [--records N] [--frequency SECONDS]\n"
    "                       [--gap-every K | --live [--private-key-file FILE]]\n"
    "                       [--tls [--ca-file FILE]] [FAULT OPTIONS] [PORT]\n";

// The raw string begins with a line break, which leaves a blank line after kUsage when the two are
// printed together. Its limits and fault names are typed by hand, so a change to kMostRecords,
// kMostMs, kFaults or a row of the table in parse() needs one here too.
const char* const kHelp = R"(
Runs a stand-in of the beacon service on 127.0.0.1 until stopped (SIGINT or
SIGTERM), and prints its addresses (base=URL, and http_proxy=URL for the
free queries when it speaks HTTP) and the span of its chain.

The chain:
  --records N          the chain's length, 1 to 1000000 (8)
  --frequency SECONDS  the time between records, 1 to 2147483647 (60)
  --gap-every K        after every K records one is missing, and the record
                       after the gap has status 2 (0: no gaps, the default)
  --live               a chain that grows on the clock: its N records end at
                       the latest multiple of SECONDS (since the epoch) at or
                       before the start, and the record of each later one is
                       served from that second on, signed and linked to the
                       one before
  --key-file FILE      write the public key that signed the chain to FILE
                       (-: to standard output, before the addresses)
  --private-key-file FILE
                       with --live: sign with the key in FILE, or, when there
                       is no FILE, with a new one written there (mode 0600),
                       so that a live chain started again keeps its key
  --cache-dir DIR      where fixed chains are kept once signed (the build
                       tree's folder for a program run from there, else
                       $XDG_CACHE_HOME/beacon-stand-in or
                       ~/.cache/beacon-stand-in)

The connection:
  --tls                HTTPS, with a certificate for 127.0.0.1 and localhost
                       made at the start; it prints ca-file=FILE, the
                       certificate to trust (a Client's caFile, curl --cacert)
  --ca-file FILE       with --tls: write the certificate to FILE
  PORT                 the port to listen on (0, the default: one the system
                       picks); a port just left is taken again at once

Faults (MS: milliseconds, 0 to 2147483647):
  --fail-for MS        for MS, every exchange fails: the connection is closed
                       once the request is read, without a reply
  --fail-after MS      begin that stretch MS after the start (0)
  --stale-for MS       for MS, every request is answered with the record that
                       was the newest when the stretch began
  --stale-after MS     begin that stretch MS after the start (0)
  --refuse-every N     answer every N-th request with --refuse-status and an
                       HTML page, as a service that limits its rate does
  --refuse-status CODE the status of those refusals, 400 to 599 (429)
  --retry-after TEXT   send "Retry-After: TEXT" with each refusal
  --publication-delay MS
                       with --live: each record is served MS after its stamp
  --clock-ahead MS     with --live: the chain's clock runs MS ahead of the
                       system clock (a negative MS: behind)
  --delay MS           wait MS before each reply
  --fault NAME         spoil every reply in this way: close-at-once,
                       reset-mid-headers, short-body, broken-chunks, not-http,
                       silent, trickle, endless, http10, long-header; or
                       answer properly but close-after-reply, drop-idle (close
                       a connection idle 20 ms), close-sometimes (one in 20),
                       extra-reply (one reply more on a connection's first),
                       stray-replies (one more after every reply)
  --trickle MS         the pace of trickle (a byte each MS), and how late
                       extra-reply's and stray-replies' stray reply comes
                       (1500)

A chain of up to 100000 records is signed once and kept, so that later
starts read it; a 2048-bit key signs about a thousand records a second. A
live chain starts with status 1 where it starts. Bad options end it with
exit 2; a port it cannot listen on, a key or file it cannot read or write,
with exit 1.
)";

namespace {

// The most records a chain may have: a million take some 17 minutes to sign
// and a gigabyte to hold.
constexpr std::int64_t kMostRecords = 1000000;
// 2147483647, the figure the help and the messages for --delay and --trickle spell out. Its
// negative also fits 32 bits, as --clock-ahead needs for its lower bound.
constexpr std::int64_t kMostMs = std::numeric_limits<std::int32_t>::max();

// `text` as a whole decimal number from `least` to `most`.
std::optional<std::int64_t> number(std::string_view text, std::int64_t least, std::int64_t most) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading minus, but no plus sign and no leading space. It reports text
  // without digits, or a number too large for 64 bits, through ec.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "60s" stops at the s, so ptr is short of end and the text is
  // refused. "-5" does parse, and is refused by the range wherever least is 0.
  if (ec != std::errc{} || ptr != end || text.empty() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// The names --fault accepts, compared exactly. Fault::none has no entry, so leaving out --fault is
// the way to ask for no fault.
constexpr std::pair<std::string_view, Fault> kFaults[] = {
    {"close-at-once", Fault::closeAtOnce},
    {"reset-mid-headers", Fault::resetMidHeaders},
    {"short-body", Fault::shortBody},
    {"broken-chunks", Fault::brokenChunks},
    {"not-http", Fault::notHttp},
    {"silent", Fault::silent},
    {"trickle", Fault::trickle},
    {"endless", Fault::endless},
    {"http10", Fault::http10},
    {"long-header", Fault::longHeader},
    {"close-after-reply", Fault::closeAfterReply},
    {"drop-idle", Fault::dropIdle},
    {"close-sometimes", Fault::closeSometimes},
    {"extra-reply", Fault::extraReply},
    {"stray-replies", Fault::strayReplies},
};

// An option: its name, and what takes its value (nothing for a flag),
// returning the problem with it, or nothing.
struct Option {
  std::string_view name;
  bool takesValue;
  // An empty string means the value was taken; anything else ends the parse with that text as its
  // problem.
  std::function<std::string(std::string_view value)> take;
};

// Sets `target` from `value`, a number from `least` to `most` described
// by `what`.
template <class T>
std::function<std::string(std::string_view)> numberInto(T& target, std::string_view name,
                                                        std::string_view what,
                                                        std::int64_t least, std::int64_t most) {
  // The target is held by reference and must outlive the callback. The name and description are
  // only views, which the string literals passed in parse() keep valid.
  return [&target, name, what, least, most](std::string_view value) -> std::string {
    const auto n = number(value, least, most);
    if (!n) {
      return std::string(name) + " takes " + std::string(what) + ", not '" + std::string(value) +
             "'";
    }
    // The cast checks nothing itself: the range given by the caller must fit T. On a refused value
    // the target keeps what it had.
    target = static_cast<T>(*n);
    return {};
  };
}

// Like numberInto, but for a duration, with the upper bound fixed at kMostMs. The lower bound is 1
// for --fail-for and --stale-for, as main takes a length of 0 to mean no such stretch, and
// negative for --clock-ahead.
std::function<std::string(std::string_view)> msInto(milliseconds& target,
                                                    std::string_view name,
                                                    std::int64_t least = 0) {
  return [&target, name, least](std::string_view value) -> std::string {
    const auto n = number(value, least, kMostMs);
    if (!n) {
      return std::string(name) + " takes milliseconds from " + std::to_string(least) +
             " to " + std::to_string(kMostMs) + ", not '" + std::string(value) + "'";
    }
    target = milliseconds(*n);
    return {};
  };
}

// Takes any text, even an empty one, so it reports no problem; whether a file can be used shows
// only when main opens it. The optional tells an option left out from one given an empty value.
std::function<std::string(std::string_view)> textInto(std::optional<std::string>& target) {
  return [&target](std::string_view value) -> std::string {
    target = std::string(value);
    return {};
  };
}

}  // namespace

// Reads the arguments from argv[1] on and returns at the first problem. The caller must look at
// problem and help before the options, which may be only partly filled in when either is set.
Parsed parse(int argc, char** argv) {
  Parsed parsed;
  ProgramOptions& o = parsed.options;
  // Set before any argument is read, so that --frequency replaces it.
  o.shape.frequency = beacon_test::StandIn::kFrequency;
  std::optional<std::uint16_t> port;
  // The callbacks write straight into parsed through o, so parsed must stay in place while this
  // table is in use.
  const Option options[] = {
      {"--records", true,
       numberInto(o.shape.length, "--records", "a number of records from 1 to 1000000", 1,
                  kMostRecords)},
      {"--frequency", true,
       numberInto(o.shape.frequency, "--frequency", "a number of seconds from 1 to 2147483647",
                  1, std::numeric_limits<std::int32_t>::max())},
      {"--gap-every", true,
       numberInto(o.shape.gapEvery, "--gap-every", "a number of records, 0 for no gaps", 0,
                  std::numeric_limits<std::int64_t>::max())},
      {"--live", false, [&](std::string_view) { o.live = true; return std::string(); }},
      {"--key-file", true, textInto(o.keyFile)},
      {"--private-key-file", true, textInto(o.privateKeyFile)},
      {"--cache-dir", true, textInto(o.cacheDir)},
      {"--tls", false, [&](std::string_view) { o.tls = true; return std::string(); }},
      {"--ca-file", true, textInto(o.caFile)},
      {"--fail-for", true, msInto(o.failing.length, "--fail-for", 1)},
      {"--fail-after", true, msInto(o.failing.after, "--fail-after")},
      {"--stale-for", true, msInto(o.stale.length, "--stale-for", 1)},
      {"--stale-after", true, msInto(o.stale.after, "--stale-after")},
      {"--refuse-every", true,
       numberInto(o.refuseEvery, "--refuse-every", "a number of requests from 1", 1,
                  std::numeric_limits<std::int64_t>::max())},
      {"--refuse-status", true,
       numberInto(o.refuseStatus, "--refuse-status", "a status from 400 to 599", 400, 599)},
      {"--retry-after", true,
       [&](std::string_view value) -> std::string {
         // Its text goes into a header line as it is.
         if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) {
           // A line break inside the value would end the header early and turn the rest into a
           // line of its own.
           return "--retry-after takes a header value on one line, not '" +
                  std::string(value) + "'";
         }
         o.retryAfter = value;
         return {};
       }},
      {"--publication-delay", true, msInto(o.publicationDelay, "--publication-delay")},
      {"--clock-ahead", true, msInto(o.clockAhead, "--clock-ahead", -kMostMs)},
      {"--delay", true,
       numberInto(o.delayMs, "--delay", "milliseconds from 0 to 2147483647", 0, kMostMs)},
      {"--fault", true,
       [&](std::string_view value) -> std::string {
         for (const auto& [name, fault] : kFaults) {
           if (value == name) {
             o.fault = fault;
             return {};
           }
         }
         return "--fault takes one of the names --help lists, not '" + std::string(value) + "'";
       }},
      {"--trickle", true,
       numberInto(o.trickleMs, "--trickle", "milliseconds from 0 to 2147483647", 0, kMostMs)},
  };

  // Holds the table's own names, which outlive it. It serves twice: to refuse an option given
  // again, and to tell below whether an option was given at all, which its value cannot show when
  // it equals the default.
  std::set<std::string_view> given;
  // Returns a copy of parsed with the problem set, so a caller can leave parse() in one statement.
  const auto fail = [&](std::string problem) {
    parsed.problem = std::move(problem);
    return parsed;
  };
  for (int next = 1; next < argc; ++next) {
    const std::string_view arg = argv[next];
    // Help wins over whatever follows it and skips the checks between options, but a problem in an
    // earlier argument is reported first. After an option that takes a value, "--help" is read as
    // that value instead.
    if (arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    // Whatever does not start with two dashes is read as the port, so "-5" is refused as a port,
    // not as an unknown option.
    if (!arg.starts_with("--")) {
      // The optional tells a port of 0 from none given: "0 8080" is refused too.
      if (port) return fail("one port only");
      const auto n = number(arg, 0, 65535);
      if (!n) return fail("not a port from 0 to 65535: '" + std::string(arg) + "'");
      port = static_cast<std::uint16_t>(*n);
      continue;
    }
    const auto* option = std::begin(options);
    while (option != std::end(options) && arg != option->name) ++option;
    if (option == std::end(options)) return fail("unknown option '" + std::string(arg) + "'");
    // This holds for flags as well: a second --live is refused.
    if (!given.insert(option->name).second) return fail(std::string(arg) + " given twice");
    std::string_view value;
    if (option->takesValue) {
      if (next + 1 >= argc) return fail(std::string(arg) + " needs a value");
      // The next argument is taken whatever it looks like, which lets "--clock-ahead -500" and
      // "--key-file -" work; it also means "--key-file --tls" names a file "--tls".
      value = argv[++next];
    }
    if (std::string problem = option->take(value); !problem.empty()) return fail(problem);
  }
  o.port = port.value_or(0);

  const auto has = [&](std::string_view name) { return given.contains(name); };
  // What counts is that the option was given, not its value: "--gap-every 0" with --live is
  // refused, although 0 asks for no gaps.
  if (o.live && has("--gap-every")) return fail("--gap-every does not go with --live");
  // Each of these means nothing without the one it goes with.
  const std::pair<std::string_view, std::string_view> partners[] = {
      {"--private-key-file", "--live"},  {"--publication-delay", "--live"},
      {"--clock-ahead", "--live"},       {"--ca-file", "--tls"},
      {"--fail-after", "--fail-for"},    {"--stale-after", "--stale-for"},
      {"--refuse-status", "--refuse-every"}, {"--retry-after", "--refuse-every"},
      {"--trickle", "--fault"}};
  // When several are missing their partner, the first in the table's order is reported, not the
  // first on the command line.
  for (const auto& [option, partner] : partners) {
    if (has(option) && !has(partner)) {
      return fail(std::string(option) + " goes with " + std::string(partner));
    }
  }
  // The table above only made sure that --fault was given. "--fault silent --trickle 5" passes it
  // and is refused here, as the pace matters to these three faults alone.
  if (has("--trickle") && o.fault != Fault::trickle && o.fault != Fault::extraReply &&
      o.fault != Fault::strayReplies) {
    return fail("--trickle goes with --fault trickle, extra-reply or stray-replies");
  }
  // main looks for a cache directory only for a fixed chain, so with --live the option would have
  // no effect.
  if (o.live && has("--cache-dir")) return fail("--cache-dir does not go with --live");
  return parsed;
}

}  // namespace beacon_stand_in
