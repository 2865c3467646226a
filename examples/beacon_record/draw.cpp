// draw (--at TS [--key KEY.pem] | --seed TEXT)
//      (--integers LOW HIGH COUNT | --distinct LOW HIGH COUNT | --order N):
// values anyone can recompute, from a record or from a seed.
#include <algorithm>
#include <charconv>  // std::from_chars
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "beacon/beacon.hpp"
#include "beacon/draw.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "progress.hpp"
#include "service.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// How long after its stamp a record is waited for before the draw gives up.
constexpr std::chrono::minutes kPatience{10};
// The most values a draw prints (or items it orders), against a draw that
// could only run out of memory.
constexpr std::uint64_t kMostValues = 10'000'000;

// What is drawn, and from what range.
struct Method {
  std::string name;  // "integers", "distinct" or "order"
  std::int64_t low = 0, high = 0;
  std::uint64_t count = 0;  // values, or items to order
};

std::int64_t integerArgument(const std::string& name, const std::string& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    throw UsageError(name + ": not a 64-bit integer: " + quoted(text));
  }
  return value;
}

std::uint64_t countArgument(const std::string& name, const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
      value > kMostValues) {
    throw UsageError(name + ": not a count from 0 to " + std::to_string(kMostValues) + ": " +
                     quoted(text));
  }
  return value;
}

// The method the words ask for, checked before any wait, so that a draw
// that cannot be made is refused at once rather than after the record.
Method readMethod(const CommandWords& words) {
  int given = 0;
  Method method;
  for (const char* name : {"--integers", "--distinct"}) {
    if (!words.has(name)) continue;
    ++given;
    const auto values = words.values(name);
    method.name = std::string(name).substr(2);
    method.low = integerArgument(std::string(name) + " LOW", values[0]);
    method.high = integerArgument(std::string(name) + " HIGH", values[1]);
    method.count = countArgument(std::string(name) + " COUNT", values[2]);
    if (method.high < method.low) {
      throw UsageError(std::string(name) + ": HIGH " + values[1] + " is below LOW " + values[0]);
    }
    // The range's size less one, which fits 64 unsigned bits however wide.
    const std::uint64_t span =
        static_cast<std::uint64_t>(method.high) - static_cast<std::uint64_t>(method.low);
    if (method.name == "distinct" && method.count > 0 && method.count - 1 > span) {
      throw UsageError("--distinct: COUNT " + values[2] + " is more than the " +
                       std::to_string(span + 1) + " values from LOW to HIGH");
    }
  }
  if (words.has("--order")) {
    ++given;
    method.name = "order";
    method.count = countArgument("--order N", words.values("--order")[0]);
  }
  if (given != 1) {
    throw UsageError("draw needs one of --integers LOW HIGH COUNT, --distinct LOW HIGH COUNT "
                     "and --order N");
  }
  return method;
}

std::vector<std::int64_t> drawn(const Method& method, const std::string& seed) {
  if (method.name == "integers") return drawIntegers(seed, method.low, method.high, method.count);
  if (method.name == "distinct") return drawDistinct(seed, method.low, method.high, method.count);
  std::vector<std::int64_t> order;
  for (const std::size_t i : drawOrder(seed, method.count)) {
    order.push_back(static_cast<std::int64_t>(i));
  }
  return order;
}

// The method's arguments as the command line gives them: "--integers 1 100 5".
std::string methodWords(const Method& method) {
  if (method.name == "order") return "--order " + std::to_string(method.count);
  return "--" + method.name + " " + std::to_string(method.low) + " " +
         std::to_string(method.high) + " " + std::to_string(method.count);
}

// `text` as one word of a POSIX shell's command line.
std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-.,:/+=@%") == std::string::npos;
  if (plain) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The record stamped `at`, waited for as long as the patience allows; on a
// terminal, the wait is shown on standard error, by a thread of its own, as
// the wait itself sleeps: the time still to go, then the time it is late.
std::optional<Record> waitFor(const Client& client, std::int64_t at) {
  std::jthread shown;
  if (progressShown()) {
    shown = std::jthread([at](std::stop_token stop) {
      StatusLine line;
      std::mutex mutex;
      std::condition_variable_any tick;
      std::unique_lock lock(mutex);
      // Nothing for a record that comes at once.
      auto pause = std::chrono::milliseconds(300);
      while (!tick.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested()) {
        pause = std::chrono::seconds(1);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        const double apart = static_cast<double>(at) - static_cast<double>(now);
        line.draw("waiting for the record stamped " + stampWithUtc(at) + ": " +
                  (apart > 0 ? clockTime(apart) + " to go" : "due " + clockTime(-apart) + " ago"));
      }
    });
  }
  return client.waitForRecord(at, kPatience);
}

}  // namespace

int draw(const CommandLine& line, const Output& output) {
  static constexpr OptionSpec kOptions[] = {{"--at", 1},       {"--seed", 1},
                                            {"--key", 1},      {"--integers", 3},
                                            {"--distinct", 3}, {"--order", 1}};
  const CommandWords words(line.command, line.words, kOptions);
  words.expectOperands(0, "operands");
  if (words.has("--at") == words.has("--seed")) {
    throw UsageError("draw needs --at TS, or --seed TEXT to draw again from a published seed");
  }
  if (words.has("--seed") && words.has("--key")) {
    throw UsageError("draw --seed checks no record: --key goes with --at");
  }
  std::optional<std::int64_t> at;
  if (words.has("--at")) at = timeArgument("--at", words.values("--at")[0]);
  std::string seed;
  if (words.has("--seed")) {
    seed = words.values("--seed")[0];
    const auto control = [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
    };
    if (std::any_of(seed.begin(), seed.end(), control)) {
      throw UsageError("--seed: a seed has no control characters");
    }
  }
  const Method method = readMethod(words);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);

  if (at) {
    const Service service(line.options, Service::Chain::live);
    const Client client = service.client(key);
    const std::optional<Record> record = waitFor(client, *at);  // CheckError for a flaw
    if (!record) {
      return fail(kAbsent, "no record stamped " + stampWithUtc(*at) + " came within " +
                               std::to_string(kPatience.count()) + " minutes of it");
    }
    try {
      seed = drawSeed(*record);
    } catch (const std::invalid_argument& e) {
      return fail(kFlaw, "nothing drawn: the record's output value is no seed: " +
                             std::string(e.what()));
    }
  }
  const std::vector<std::int64_t> values = drawn(method, seed);

  std::string text;
  if (output.json()) {
    text = "{\"type\":\"draw\",\"timeStamp\":" + jsonNumber(at) + ",\"seed\":" + jsonString(seed) +
           ",\"method\":\"" + method.name + '"';
    if (method.name == "order") {
      text += ",\"n\":" + std::to_string(method.count);
    } else {
      text += ",\"low\":" + std::to_string(method.low) + ",\"high\":" +
              std::to_string(method.high) + ",\"count\":" + std::to_string(method.count);
    }
    text += ",\"values\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += (i ? "," : "") + std::to_string(values[i]);
    }
    text += "]}\n";
  } else {
    if (at) text += "timeStamp " + stampWithUtc(*at) + '\n';
    text += "seed " + seed + '\n';
    for (const std::int64_t value : values) text += std::to_string(value) + '\n';
    text += "drawn by the SHA-256 sampler (" + method.name + ") from seed " + seed +
            "; to recompute: beacon-record draw --seed " + shellWord(seed) + ' ' +
            methodWords(method) + '\n';
  }
  writeOut(text);
  return kOk;
}

}  // namespace beacon_record
