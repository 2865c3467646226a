// draw: values anyone can recompute, from a record or from a seed.
//   draw (--at TS [--key KEY.pem] [--label L] [--receipt FILE] [--page FILE]
//         [--patience D] | --seed TEXT) [--entrants FILE] METHOD
//   draw announce --at TS --key KEY.pem METHOD [--label L] [--entrants FILE]
//   draw check RECEIPT --key KEY.pem [--entrants FILE]
//   draw page RECEIPT --key KEY.pem [--entrants FILE]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>  // std::strerror
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>  // getpid
#include <vector>

#include "beacon/beacon.hpp"
#include "beacon/draw.hpp"
#include "commands.hpp"
#include "draw_method.hpp"
#include "draw_page.hpp"
#include "entrants.hpp"
#include "input.hpp"
#include "interruption.hpp"
#include "messages.hpp"
#include "progress.hpp"
#include "receipt.hpp"
#include "service.hpp"
#include "stamp_text.hpp"
#include "time_argument.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// How long after its stamp a record is waited for, without --patience.
constexpr std::int64_t kPatience = 600;
// The same 600 s in words, for the message that no record came; the two must change together.
constexpr const char* kPatienceText = "10m";

// `text` as one word of a POSIX shell's command line.
std::string shellWord(const std::string& text) {
  // Empty text is not plain: left bare, it would vanish from the command line instead of being an
  // empty word.
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-.,:/+=@%") == std::string::npos;
  if (plain) return text;
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
  // quote and opens the word again: it's becomes 'it'\''s'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The record stamped `at`, waited for as long as the patience allows; on a
// terminal, the wait is shown on standard error, by a thread of its own, as
// the wait itself sleeps: the time still to go, then the time it is late.
std::optional<Record> waitFor(const Client& client, std::int64_t at, std::int64_t patience,
                              std::stop_token stop) {
  // The destructor of a jthread asks its thread to stop and joins it, so the display has ended
  // when this function is left, by its return or by an exception of the wait.
  std::jthread shown;
  if (progressShown()) {
    // This `stop` is the thread's own token and hides the caller's: the display ends with the
    // wait, whatever ended that.
    shown = std::jthread([at](std::stop_token stop) {
      StatusLine line;
      std::mutex mutex;
      std::condition_variable_any tick;
      std::unique_lock lock(mutex);
      // Nothing for a record that comes at once.
      auto pause = std::chrono::milliseconds(300);
      // The predicate is false throughout and nothing notifies `tick`, so wait_for returns when
      // the pause is over or a stop is asked for; stop_requested tells the two apart. The first
      // line is drawn after 300 ms, the others a second apart.
      while (!tick.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested()) {
        pause = std::chrono::seconds(1);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        // Subtracted as doubles, since the difference of two distant 64-bit stamps could overflow
        // as an integer. A stamp 60 s ahead gives 60, "to go"; one 5 s past gives -5, shown as due
        // 5 s ago.
        const double apart = static_cast<double>(at) - static_cast<double>(now);
        line.draw("waiting for the record stamped " + stampWithUtc(at) + ": " +
                  (apart > 0 ? clockTime(apart) + " to go" : "due " + clockTime(-apart) + " ago"));
      }
    });
  }
  return client.waitForRecord(at, std::chrono::seconds(patience), stop);
}


// A stamp `apart` seconds from `stamp`, when that is within 64 bits.
std::optional<std::int64_t> moved(std::int64_t stamp, std::int64_t apart) {
  std::int64_t result = 0;
  // Signed overflow is undefined in C++, so the builtin does the sum and returns true when it does
  // not fit.
  if (__builtin_add_overflow(stamp, apart, &result)) return std::nullopt;
  return result;
}

// "A (…) and B (…)", the stamps of the grid from `base` every `frequency`
// seconds on either side of `at`, which is past `base`; "A (…)" when B
// would be past the 64-bit range.
std::string stampsAround(std::int64_t base, std::int64_t frequency, std::int64_t at) {
  // The distance is taken unsigned, as a signed one could overflow for a `base` far below zero;
  // `frequency` must be positive, which the callers see to. With base 100, frequency 60 and at
  // 250, the distance is 150, or 2 whole steps, which gives 220 and 280.
  const auto apart = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(base);
  const auto steps = apart / static_cast<std::uint64_t>(frequency);
  const auto below = static_cast<std::int64_t>(static_cast<std::uint64_t>(base) +
                                               steps * static_cast<std::uint64_t>(frequency));
  const std::optional<std::int64_t> above = moved(below, frequency);
  return stampWithUtc(below) + (above ? " and " + stampWithUtc(*above) : std::string());
}

// Why no record will ever be stamped `at`, when the record before it says
// so: `at` is off the grid of that record's frequency, or the record after
// it comes later than `at`. Nothing when a record may still come (or
// nothing can be told: no record before, a field that does not read).
std::optional<std::string> neverComes(const Client& client, std::int64_t at) {
  const std::optional<Record> before = client.getPreviousRecord(at);
  if (!before) return std::nullopt;
  std::int64_t stamp = 0, frequency = 0;
  try {
    stamp = before->timeStamp();
    frequency = before->frequency();
  } catch (const ReadError&) {
    return std::nullopt;
  }
  // Past this line the frequency is positive and `stamp` lies before `at`; the unsigned distance,
  // the remainder and `stampsAround` all rely on both.
  if (frequency <= 0 || stamp >= at) return std::nullopt;
  const auto apart = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(stamp);
  // With stamp 100 and frequency 60, a request for 250 is 150 away and leaves 30, so it is off the
  // grid; 220 leaves 0 and goes on to the next test.
  if (apart % static_cast<std::uint64_t>(frequency) != 0) {
    return "the record before it, stamped " + stampWithUtc(stamp) + ", comes every " +
           std::to_string(frequency) + " s: the nearest stamps are " +
           stampsAround(stamp, frequency, at);
  }
  // A stamp on the grid can still have been skipped. If the record after is stamped `at` itself,
  // or there is none yet, waiting makes sense and nothing is returned.
  const std::optional<Record> after = client.getNextRecord(stamp);
  const std::optional<std::int64_t> next = after ? readableTimeStamp(*after) : std::nullopt;
  if (next && *next > at) {
    return "the chain went past it: the record after " + stampWithUtc(stamp) + " is stamped " +
           stampWithUtc(*next);
  }
  return std::nullopt;
}

// The parts of a draw that its announcement shows: method, label, entrants.
struct Terms {
  Method method;
  std::optional<std::string> label;
  std::optional<std::string> entrantsPath;
  std::optional<Entrants> entrants;
};

// Reads and checks the words and the entrants' file without asking the service, so callers can run
// it before any request or wait.
Terms readTerms(const CommandWords& words) {
  Terms terms{readMethod(words), {}, {}, {}};
  if (words.has("--label")) {
    terms.label = words.values("--label")[0];
    checkLabel(*terms.label);
  }
  if (words.has("--entrants")) {
    terms.entrantsPath = words.values("--entrants")[0];
    terms.entrants = readEntrants(*terms.entrantsPath);
    // Has to pass before `chosenLines` turns values into positions in this list; a method that
    // does not fit ends the run with a UsageError.
    checkFitsEntrants(terms.method, terms.entrants->lines.size());
  }
  return terms;
}

Announcement announcementOf(const Terms& terms, std::int64_t at, const Client& client,
                            const KeyFile& key) {
  Announcement announcement{at, terms.method, terms.label, {}, client.base(), key.fingerprint};
  // The announcement carries the digest and the number of the lines, not the path or the lines
  // themselves; `findings` later compares a file with these two.
  if (terms.entrants) {
    announcement.entrants = Announcement::Listed{terms.entrants->sha256,
                                                 terms.entrants->lines.size()};
  }
  return announcement;
}

// Gives one line for each value, in the order drawn, so a value drawn twice gives its line twice.
std::vector<std::string> chosenLines(const Method& method, const std::vector<std::int64_t>& values,
                                     const Entrants& entrants) {
  std::vector<std::string> chosen;
  for (const std::int64_t value : values) {
    // at() throws std::out_of_range for a position past the list instead of reading beyond it.
    chosen.push_back(entrants.lines.at(entrantIndex(method, value)));
  }
  return chosen;
}

// Writes `text` to `path` whole or not at all: to a file beside it, then
// renamed over it. Throws OutputError naming it as `what`.
void writeFileWhole(const char* what, const std::string& path, const std::string& text) {
  // The process id keeps two runs that write the same path from sharing one partial file. Lying in
  // the target's directory, the file can be renamed without a copy.
  const std::string partial = path + ".partial-" + std::to_string(::getpid());
  // Ends in a throw each time, so the code after a call needs no return. `why` is already a string
  // when remove runs, so a change of errno there does not alter the message.
  const auto cannot = [&](const std::string& why) {
    std::remove(partial.c_str());
    throw OutputError(std::string("cannot write ") + what + " " + quoted(path) + ": " + why);
  };
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) cannot(std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept before fclose, which may set errno anew: a failed write is then reported with its own
  // cause, and a failed close with that of the close. As fclose stands first in the condition, the
  // file is closed in both cases.
  const int error = errno;
  if (std::fclose(file) != 0 || !written) cannot(std::strerror(written ? errno : error));
  if (std::rename(partial.c_str(), path.c_str()) != 0) cannot(std::strerror(errno));
}

// What a seed given to --seed must not be: 128 hexadecimal digits with any
// of them lower case, which no record's output value is as a seed.
bool lowerCaseOutputValue(const std::string& seed) {
  // Any other length is free text and passes. So do 128 decimal digits, which have no case, while
  // a single lower-case letter among 128 hexadecimal digits makes the answer true.
  if (seed.size() != 128) return false;
  bool lower = false;
  for (const char c : seed) {
    const bool digit = c >= '0' && c <= '9', upper = c >= 'A' && c <= 'F',
               small = c >= 'a' && c <= 'f';
    if (!digit && !upper && !small) return false;
    lower = lower || small;
  }
  return lower;
}

// Reads the words, the entrants and the key before it asks the service, so a mistake in them costs
// no request. The newest record then gives the last stamp and the frequency, and `at` must be
// later than that stamp and a whole number of steps from it. Nothing is written to standard output
// until both hold.
int announce(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  words.expectOperands(0, "operands");
  if (!words.has("--at") || !words.has("--key")) {
    throw UsageError("draw announce needs --at TS and --key KEY.pem");
  }
  const std::int64_t at = timeArgument("--at", words.values("--at")[0]);
  const Terms terms = readTerms(words);
  const KeyFile key = readKeyFile(words.values("--key")[0]);

  const Service service(line.options, Service::Chain::live);
  const Client client = service.client(key.key);
  const std::optional<Record> newest = client.getLastRecord();  // CheckError for a flaw
  if (!newest) {
    return fail(kAbsent, "nothing announced: the service gave no newest record, to tell which "
                         "stamps are still to come");
  }
  const std::int64_t last = newest->timeStamp(), frequency = newest->frequency();  // ReadError
  if (frequency <= 0) {
    return fail(kAbsent, "nothing announced: the newest record's frequency, " +
                             std::to_string(frequency) + ", gives no stamps to come");
  }
  // Empty when the stamp after the newest would not fit in 64 bits; it serves just the message
  // below, which then says "none".
  const std::optional<std::int64_t> next = moved(last, frequency);
  // Must come before the remainder is taken: the unsigned distance is right just for an `at` past
  // `last`, and would wrap round to a huge number for an earlier one.
  if (at <= last) {
    return fail(kAbsent, "nothing announced: the record stamped " + stampWithUtc(at) +
                             " is already published or passed (the newest is " +
                             stampWithUtc(last) + "); the next to come is " +
                             (next ? stampWithUtc(*next) : std::string("none")));
  }
  // With the newest stamp 1000 and a frequency of 60, 1120 is 120 away and accepted, while 1130
  // leaves 10 and is refused.
  if ((static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(last)) %
          static_cast<std::uint64_t>(frequency) != 0) {
    return fail(kAbsent, "nothing announced: " + stampWithUtc(at) +
                             " is not on the chain's grid, a record every " +
                             std::to_string(frequency) + " s from " + stampWithUtc(last) +
                             ": the nearest stamps are " + stampsAround(last, frequency, at));
  }
  const Announcement announcement = announcementOf(terms, at, client, key);
  writeOut(output.json() ? announcementJson(announcement, true) + '\n'
                         : announcementText(announcement));
  return kOk;
}

// One line of draw check: what was checked, and whether it holds (nothing:
// it could not be checked).
struct Finding {
  std::string check;
  std::optional<bool> holds;
  std::string message;
};

// Makes the checks one after another and goes on past a failure, so that the reader sees more than
// the first. The receipt's seed, values and chosen lines are compared and not built on: each is
// worked out anew from its record, its announced terms and the entrants given. A check that lacks
// what it needs is left without a verdict.
std::vector<Finding> findings(const Receipt& receipt, const KeyFile& key,
                              const std::optional<Entrants>& entrants) {
  const Announcement& a = receipt.announcement;
  std::vector<Finding> found;
  found.push_back({"key", key.fingerprint == a.key,
                   key.fingerprint == a.key
                       ? "SHA-256 " + a.key
                       : "the key given, SHA-256 " + key.fingerprint +
                             ", is not the one announced, SHA-256 " + a.key});
  // Uses the key given by the caller, not the one the receipt names, so this finding can hold
  // while the one on the key fails, and the other way round.
  const Flaw flaw = checkRecord(receipt.record, key.key);
  found.push_back({"record", flaw == Flaw::none,
                   flaw == Flaw::none ? "the signature verifies" : std::string(describe(flaw))});
  // An unreadable stamp is an empty optional, which equals no number, so the finding fails without
  // a case of its own.
  const std::optional<std::int64_t> stamp = readableTimeStamp(receipt.record);
  found.push_back({"stamp", stamp == a.timeStamp,
                   stamp == a.timeStamp
                       ? stampWithUtc(a.timeStamp)
                       : "the record is stamped " + timeStampOf(receipt.record) +
                             ", not the announced " + stampWithUtc(a.timeStamp)});

  // Turns true just when the file given matches the announcement and the method fits; the check of
  // the chosen lines depends on it.
  bool entrantsHold = false;
  if (!a.entrants) {
    // With none announced, the finding holds if no file was given and fails if one was.
    found.push_back({"entrants", !entrants,
                     entrants ? "the announcement names no entrants" : "none announced"});
  } else {
    std::optional<bool> holds;
    std::string message;
    try {
      // The announced count is the receipt's own claim, so it is tested against the method even
      // when no file is given. The UsageError is caught here to become a failed finding instead of
      // ending the run.
      checkFitsEntrants(a.method, a.entrants->count);
      if (entrants) {
        // The count too: an announcement whose count was changed would
        // otherwise choose lines past the file's end.
        const bool sameFile = entrants->sha256 == a.entrants->sha256;
        holds = sameFile && entrants->lines.size() == a.entrants->count;
        message = *holds   ? std::to_string(a.entrants->count) + " lines, SHA-256 " + entrants->sha256
                  : sameFile ? "the file has " + std::to_string(entrants->lines.size()) +
                                   " lines, not the announced " + std::to_string(a.entrants->count)
                             : "the file's SHA-256 is " + entrants->sha256 + ", not the announced " +
                                   a.entrants->sha256;
      } else {
        message = "not checked: no --entrants FILE";
      }
    } catch (const UsageError& e) {
      holds = false;
      message = std::string("the method does not fit the announced entrants: ") + e.what();
    }
    entrantsHold = holds.value_or(false);
    found.push_back({"entrants", holds, message});
  }

  std::optional<std::string> seed;
  try {
    // From here `seed` is the record's, even when the receipt's differs: the values are then drawn
    // from the record, and a wrong seed in the receipt does not carry over to them.
    seed = recordSeed(receipt.record, a.label);
    found.push_back({"seed", *seed == receipt.seed,
                     *seed == receipt.seed ? "the record's output value" +
                                                 std::string(a.label ? ", a comma and the label" : "")
                                           : "the receipt's seed is not the record's"});
  } catch (const std::invalid_argument& e) {
    found.push_back({"seed", false, std::string("the record's output value is no seed: ") + e.what()});
  }
  // Without a seed there are no values and so no lines to compare; the list ends here, with no
  // finding for "chosen".
  if (!seed) {
    found.push_back({"values", std::nullopt, "not checked: no seed"});
    return found;
  }
  const std::vector<std::int64_t> values = drawn(a.method, *seed);
  found.push_back({"values", values == receipt.values,
                   values == receipt.values
                       ? "drawn again: " + methodWords(a.method)
                       : "drawn again, " + methodWords(a.method) + " gives other values"});
  if (!a.entrants) {
    found.push_back({"chosen", !receipt.chosen,
                     receipt.chosen ? "lines are chosen, but no entrants announced" : "none"});
  } else if (!receipt.chosen) {
    found.push_back({"chosen", false, "no lines chosen, though entrants are announced"});
  } else if (!entrants || !entrantsHold) {
    // Looking lines up in another file would blame the receipt for a wrong file. That fault
    // already shows under "entrants", so this one stays open.
    found.push_back({"chosen", std::nullopt, "not checked: no entrants that hold"});
  } else {
    const bool same = chosenLines(a.method, values, *entrants) == *receipt.chosen;
    found.push_back({"chosen", same, same ? "the entrants' lines of the values"
                                          : "the lines are not the entrants' of the values"});
  }
  return found;
}

// What draw check and draw page are given: the receipt, the key and the
// entrants, read.
struct ReceiptArguments {
  std::string path;
  KeyFile key;
  std::optional<Entrants> entrants;
  std::optional<Receipt> receipt;  // none for a file that is no receipt, said so
};

// Throws UsageError, with `needsKey` as the message without --key.
ReceiptArguments receiptArguments(const CommandWords& words, const char* needsKey) {
  words.expectOperands(1, "one RECEIPT");
  if (!words.has("--key")) throw UsageError(needsKey);
  // The braces fill the fields in the order they are declared: path, key, then the two optionals,
  // left empty until read.
  ReceiptArguments given{words.operands()[0], readKeyFile(words.values("--key")[0]), {}, {}};
  if (words.has("--entrants")) given.entrants = readEntrants(words.values("--entrants")[0]);
  // A file that is no receipt is reported here, and the code `fail` returns is dropped; callers
  // see the empty `receipt` and return kAbsent without a second message. Other exceptions pass
  // through.
  try {
    given.receipt = readReceipt(readInput(given.path.c_str(), kLongestList));
  } catch (const NotAReceipt& e) {
    fail(kAbsent, "no receipt: " + quoted(given.path) + ": " + e.what());
  }
  return given;
}

int check(const CommandLine& line, const Output& output) {
  const ReceiptArguments given = receiptArguments(line.words, "draw check needs --key KEY.pem");
  if (!given.receipt) return kAbsent;
  const std::string& path = given.path;
  const KeyFile& key = given.key;
  const std::optional<Entrants>& entrants = given.entrants;
  const std::optional<Receipt>& receipt = given.receipt;

  // The lines are gathered and written in one piece after the last check. The exit code depends on
  // failed findings alone: a receipt with entrants, checked without their file, can show "-" twice
  // and still end with kOk.
  std::string lines, failed;
  for (const Finding& f : findings(*receipt, key, entrants)) {
    if (output.json()) {
      lines += "{\"type\":\"check\",\"check\":\"" + f.check + "\",\"holds\":" +
               (f.holds ? (*f.holds ? "true" : "false") : "null") +
               ",\"message\":" + jsonString(f.message) + "}\n";
    } else {
      lines += f.check + ' ' + (f.holds ? (*f.holds ? "ok" : "FAILS") : "-") + ": " + f.message +
               '\n';
    }
    // Comparing the optional with false picks out real failures, as an empty one is not equal to
    // false. `!f.holds` would do the reverse, counting the unchecked and missing the failed.
    if (f.holds == false) failed += (failed.empty() ? "" : ", ") + f.check;
  }
  writeOut(lines);
  if (!failed.empty()) return fail(kFlaw, "the receipt " + quoted(path) + " does not hold: " + failed);
  return kOk;
}

// The receipt's page on standard output, once the receipt holds: a page
// only shows checks that the tool has already made.
int page(const CommandLine& line) {
  const ReceiptArguments given = receiptArguments(
      line.words, "draw page needs --key KEY.pem: the page holds the key that checks the record");
  if (!given.receipt) return kAbsent;
  const std::string& path = given.path;
  const KeyFile& key = given.key;
  const std::optional<Entrants>& entrants = given.entrants;
  const std::optional<Receipt>& receipt = given.receipt;
  // Tested before the checks, so that a receipt too long for a page is refused without its values
  // being drawn again.
  if (receipt->values.size() > kMostPageValues) {
    return fail(kAbsent, "no page: the receipt " + quoted(path) + " holds " +
                             std::to_string(receipt->values.size()) +
                             " values; a page holds at most " + std::to_string(kMostPageValues));
  }
  std::string failed;
  for (const Finding& f : findings(*receipt, key, entrants)) {
    // Unlike draw check, which prints each finding, this names just the failed ones, with their
    // messages. Findings that could not be checked do not stop the page, so the entrants' file may
    // be left out.
    if (f.holds == false) failed += (failed.empty() ? "" : ", ") + f.check + " (" + f.message + ")";
  }
  if (!failed.empty()) {
    return fail(kFlaw, "no page: the receipt " + quoted(path) + " does not hold: " + failed);
  }
  writeOut(drawPage(*receipt, key, entrants));
  return kOk;
}

// Takes its seed from a record (--at) or from the words (--seed), then draws the same way from
// either. Words, files and limits are checked before the service is asked, because the wait may be
// long and a mistake should show at once. The values then go to the receipt, the page and standard
// output, in that order.
int drawNow(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  words.expectOperands(0, "operands");
  // Equal means both or neither, and exactly one of the two must be given.
  if (words.has("--at") == words.has("--seed")) {
    throw UsageError("draw needs --at TS, or --seed TEXT to draw again from a published seed");
  }
  for (const char* option : {"--key", "--label", "--receipt", "--page", "--patience"}) {
    if (words.has("--seed") && words.has(option)) {
      throw UsageError(std::string("draw --seed asks for no record: ") + option +
                       " goes with --at" +
                       (std::string_view(option) == "--label"
                            ? " (the seed a labelled draw printed holds its label)"
                            : ""));
    }
  }
  // Together with the loop above, this makes --receipt and --page imply both --at and --key. The
  // code further down relies on it when it uses `record`, `announcement` and `key` without testing
  // them.
  for (const char* option : {"--receipt", "--page"}) {
    if (words.has(option) && !words.has("--key")) {
      throw UsageError(std::string("draw ") + option +
                       " needs --key KEY.pem: a receipt holds a checked record");
    }
  }
  std::optional<std::int64_t> at;
  if (words.has("--at")) at = timeArgument("--at", words.values("--at")[0]);
  // Kept beside the number so that the message of a wait in vain repeats the patience as the user
  // wrote it.
  std::string patienceText = kPatienceText;
  std::int64_t patience = kPatience;
  if (words.has("--patience")) {
    patienceText = words.values("--patience")[0];
    try {
      patience = readDuration(patienceText);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--patience: ") + e.what());
    }
  }
  std::string seed;
  if (words.has("--seed")) {
    seed = words.values("--seed")[0];
    // The cast is needed where char is signed: the bytes of a UTF-8 letter would be negative there
    // and count as below 0x20.
    const auto control = [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
    };
    if (std::any_of(seed.begin(), seed.end(), control)) {
      throw UsageError("--seed: a seed has no control characters");
    }
    if (lowerCaseOutputValue(seed)) {
      throw UsageError("--seed: 128 hexadecimal digits with lower-case ones; a record's output "
                       "value is a seed in upper case, as draws print it (the seed is used as "
                       "the bytes it is, so a lower-case one draws other values)");
    }
  }
  const Terms terms = readTerms(words);
  if (words.has("--page") && terms.method.count > kMostPageValues) {
    throw UsageError("draw --page: a page holds at most " + std::to_string(kMostPageValues) +
                     " values, not " + std::to_string(terms.method.count));
  }
  std::optional<KeyFile> key;
  if (words.has("--key")) key = readKeyFile(words.values("--key")[0]);

  std::optional<Record> record;
  std::optional<Announcement> announcement;
  // The interruption, the service and the client live in this block alone; what lasts beyond it is
  // the record, the seed and the announcement. With --seed the block is skipped and these two
  // optionals stay empty.
  if (at) {
    const Interruption interruption;  // before the library's threads and the stand-in's process
    const Service service(line.options, Service::Chain::live);
    const Client client = service.client(key ? std::optional(key->key) : std::nullopt);
    // Asked before the wait, so that a stamp off the grid or already passed over is refused at
    // once, not after the whole patience.
    if (const std::optional<std::string> why = neverComes(client, *at)) {
      return fail(kAbsent, "no record will be stamped " + stampWithUtc(*at) + ": " + *why);
    }
    record = waitFor(client, *at, patience, interruption.token());  // CheckError for a flaw
    // The cause is looked at before the record, or a wait that was cut short would be reported as
    // one whose patience ran out.
    if (interruption.cause() == Interruption::Cause::outputClosed) return kNoOutput;
    if (interruption.cause() == Interruption::Cause::signal) {
      // An exit code of 128 plus the signal's number is the convention of shells: SIGINT, 2, gives
      // 130 and SIGTERM, 15, gives 143.
      const int signal = interruption.signal();
      return fail(128 + signal, std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                    " while waiting for the record stamped " + stampWithUtc(*at) +
                                    ": nothing was drawn");
    }
    if (!record) {
      return fail(kAbsent, "no record stamped " + stampWithUtc(*at) + " came within " +
                               patienceText + " of it");
    }
    try {
      // With a label the seed holds more than the record's output value, so the same record gives
      // another seed for another label.
      seed = recordSeed(*record, terms.label);
    } catch (const std::invalid_argument& e) {
      return fail(kFlaw, "nothing drawn: the record's output value is no seed: " +
                             std::string(e.what()));
    }
    if (key) announcement = announcementOf(terms, *at, client, *key);
  }
  // The values depend on the method and the seed alone, which is why a later --seed run can repeat
  // a draw made with --at.
  const std::vector<std::int64_t> values = drawn(terms.method, seed);
  // Stays empty without --entrants; the receipt and both forms of output tell that apart from a
  // list of lines.
  std::optional<std::vector<std::string>> chosen;
  if (terms.entrants) chosen = chosenLines(terms.method, values, *terms.entrants);

  // The files are written before anything is printed: if one cannot be, the OutputError leaves
  // standard output without a draw whose receipt is missing.
  if (words.has("--receipt")) {
    const Receipt receipt{*announcement, *record, seed, values, chosen};
    writeFileWhole("the receipt", words.values("--receipt")[0], receiptJson(receipt));
  }
  if (words.has("--page")) {
    const Receipt receipt{*announcement, *record, seed, values, chosen};
    // A draw of more values than a page holds is refused before any wait.
    writeFileWhole("the page", words.values("--page")[0], drawPage(receipt, *key, terms.entrants));
  }
  const Method& method = terms.method;
  std::string text;
  if (output.json()) {
    text = "{\"type\":\"draw\",\"timeStamp\":" + jsonNumber(at) + ",\"seed\":" + jsonString(seed) +
           ",\"method\":\"" + method.name + '"';
    // An order is described by its one number, n; the other methods need their bounds as well as
    // the count.
    if (method.name == "order") {
      text += ",\"n\":" + std::to_string(method.count);
    } else {
      text += ",\"low\":" + std::to_string(method.low) + ",\"high\":" +
              std::to_string(method.high) + ",\"count\":" + std::to_string(method.count);
    }
    if (terms.label) text += ",\"label\":" + jsonString(*terms.label);
    text += ",\"values\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The comma goes before each value but the first, so the list needs no trimming at its end.
      text += (i ? "," : "") + std::to_string(values[i]);
    }
    text += ']';
    if (chosen) {
      text += ",\"chosen\":[";
      for (std::size_t i = 0; i < chosen->size(); ++i) {
        text += (i ? "," : "") + jsonString((*chosen)[i]);
      }
      text += ']';
    }
    text += "}\n";
  } else {
    if (at) text += "timeStamp " + stampWithUtc(*at) + '\n';
    text += "seed " + seed + '\n';
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A value stands alone on its line or, with entrants, before the line it chose, as in "7 "
      // and then that entrant.
      text += std::to_string(values[i]) + (chosen ? ' ' + (*chosen)[i] : std::string()) + '\n';
    }
    // The command printed has no --label, since the seed already holds it and --seed refuses the
    // option. Seed and path pass through `shellWord`, so spaces or quotes in them survive being
    // pasted into a shell.
    text += "drawn by the SHA-256 sampler (" + method.name + ") from seed " + seed +
            "; to recompute: beacon-record draw --seed " + shellWord(seed) + ' ' +
            methodWords(method) +
            (terms.entrantsPath ? " --entrants " + shellWord(*terms.entrantsPath) : "") + '\n';
  }
  writeOut(text);
  // These notes go out apart from the draw and after it, so a program that reads the JSON finds
  // nothing else in it.
  if (words.has("--receipt")) {
    writeErr("beacon-record: the receipt is in " + quoted(words.values("--receipt")[0]));
  }
  if (words.has("--page")) {
    writeErr("beacon-record: the page is in " + quoted(words.values("--page")[0]));
  }
  return kOk;
}

}  // namespace

// Tells the draw commands apart by name, as the command table leads them all here; whatever is not
// one of the three named is plain draw. `page` gets no `output`, as it writes its page the same
// way whatever form was asked for.
int draw(const CommandLine& line, const Output& output) {
  if (line.command == "draw announce") return announce(line, output);
  if (line.command == "draw check") return check(line, output);
  if (line.command == "draw page") return page(line);
  return drawNow(line, output);
}

}  // namespace beacon_record
