/*
 * Turns announcements and receipts into JSON or plain text, and reads a receipt back under strict
 * checks. Writing and reading share one set of keys, so a change in announcementObject needs its
 * match in announcementFrom. A malformed part ends in refuse, which throws NotAReceipt with the
 * reason. The record inside goes out through toJson and comes back through recordFromJson, so it
 * keeps the rules of a JSON line. Only the shape is judged here, not whether the values follow
 * from the seed.
 */
#include "receipt.hpp"

#include <nlohmann/json.hpp>

#include "beacon/json.hpp"
#include "record_lines.hpp"
#include "stamp_text.hpp"

namespace beacon_record {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps keys in the order they are assigned, so the order of these statements is the
// order of the printed text. An absent label or absent entrants are written as null rather than
// left out, because announcementFrom demands both keys.
ordered_json announcementObject(const Announcement& a) {
  ordered_json object;
  object["timeStamp"] = a.timeStamp;
  object["method"] = a.method.name;
  if (a.method.name == "order") {
    object["n"] = a.method.count;
  } else {
    object["low"] = a.method.low;
    object["high"] = a.method.high;
    object["count"] = a.method.count;
  }
  object["label"] = a.label ? ordered_json(*a.label) : ordered_json(nullptr);
  if (a.entrants) {
    object["entrants"] = {{"sha256", a.entrants->sha256}, {"count", a.entrants->count}};
  } else {
    object["entrants"] = nullptr;
  }
  object["service"] = a.service;
  object["key"] = a.key;
  return object;
}

[[noreturn]] void refuse(const std::string& why) { throw NotAReceipt(why); }

// The reference points into `object`, which must outlive it. A key that is present but null is
// returned like any other, so callers test for null themselves.
const ordered_json& member(const ordered_json& object, const char* key, const char* where) {
  if (!object.is_object()) refuse(std::string(where) + " is not a JSON object");
  const auto found = object.find(key);
  if (found == object.end()) refuse(std::string(where) + " has no \"" + key + "\"");
  return *found;
}

template <typename T>
T value(const ordered_json& object, const char* key, const char* where) {
  // Looked up outside the try: NotAReceipt is itself a std::exception, and the catch below would
  // replace its "has no" with the message about types.
  const ordered_json& v = member(object, key, where);
  try {
    if constexpr (std::is_integral_v<T>) {
      // The parser stores integers from 0 up as unsigned and negative ones as signed, hence the
      // two range tests below: 9223372036854775808 is refused for an int64_t, and -1 for a count.
      // 3.0 is a floating number to it, so it is refused too.
      if (!v.is_number_integer()) throw std::invalid_argument("not an integer");
      // An integer past T's range would wrap: refused instead.
      if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::uint64_t(INT64_MAX) &&
                                       std::is_signed_v<T>
                                 : std::is_unsigned_v<T> && v.get<std::int64_t>() < 0) {
        throw std::invalid_argument("out of range");
      }
    }
    return v.get<T>();
  } catch (const std::exception&) {
    refuse(std::string(where) + "'s \"" + key + "\" is not " +
           (std::is_integral_v<T> ? "an integer in range" : "a string"));
  }
}

Announcement announcementFrom(const ordered_json& object) {
  const char* where = "the announcement";
  Announcement a;
  a.timeStamp = value<std::int64_t>(object, "timeStamp", where);
  a.method.name = value<std::string>(object, "method", where);
  // "order" has a single number, "n", kept in count like the other methods' "count"; low and high
  // keep their defaults.
  if (a.method.name == "order") {
    a.method.count = value<std::uint64_t>(object, "n", where);
  } else if (a.method.name == "integers" || a.method.name == "distinct") {
    a.method.low = value<std::int64_t>(object, "low", where);
    a.method.high = value<std::int64_t>(object, "high", where);
    a.method.count = value<std::uint64_t>(object, "count", where);
    // Equal bounds pass, as a range of one value.
    if (a.method.high < a.method.low) refuse("the announcement's \"high\" is below its \"low\"");
  } else {
    refuse("the announcement's method " + ordered_json(a.method.name).dump() + " is none known");
  }
  // Each branch above has filled count, so one test serves all the methods.
  if (a.method.count > kMostValues) refuse("the announcement draws more than the most values");
  if (!member(object, "label", where).is_null()) a.label = value<std::string>(object, "label", where);
  const ordered_json& entrants = member(object, "entrants", where);
  if (!entrants.is_null()) {
    a.entrants = Announcement::Listed{value<std::string>(entrants, "sha256", "\"entrants\""),
                                      value<std::size_t>(entrants, "count", "\"entrants\"")};
  }
  a.service = value<std::string>(object, "service", where);
  a.key = value<std::string>(object, "key", where);
  return a;
}

}  // namespace

std::string announcementJson(const Announcement& announcement, bool typed) {
  ordered_json object;
  if (typed) object["type"] = "announcement";
  // update adds the announcement's keys after those already there, which is what keeps "type"
  // first.
  object.update(announcementObject(announcement));
  return object.dump();
}

std::string announcementText(const Announcement& a) {
  std::string text = "timeStamp " + stampWithUtc(a.timeStamp) + '\n';
  text += "method " + methodWords(a.method) + '\n';
  if (a.label) text += "label " + *a.label + '\n';
  if (a.entrants) {
    text += "entrants " + std::to_string(a.entrants->count) + " lines, SHA-256 " +
            a.entrants->sha256 + '\n';
  }
  text += "service " + a.service + '\n';
  text += "key SHA-256 " + a.key + '\n';
  return text;
}

std::string receiptJson(const Receipt& receipt) {
  ordered_json object;
  object["format"] = kReceiptFormat;
  object["announcement"] = announcementObject(receipt.announcement);
  // Parsed back so that the record nests as an object instead of a quoted string; the ordered
  // parse keeps toJson's order of keys.
  object["record"] = ordered_json::parse(Net::Beacon::toJson(receipt.record));
  object["seed"] = receipt.seed;
  object["values"] = receipt.values;
  object["chosen"] = receipt.chosen ? ordered_json(*receipt.chosen) : ordered_json(nullptr);
  return object.dump(2) + '\n';
}

Receipt readReceipt(const std::string& text) {
  ordered_json object;
  try {
    object = ordered_json::parse(text);
  } catch (const ordered_json::parse_error& e) {
    refuse(std::string("not JSON: ") + e.what());
  }
  const char* where = "the receipt";
  const ordered_json& format = member(object, "format", where);
  // Tested before the other keys are read, so that a receipt of another format is refused for its
  // format and not for a key it lacks.
  if (format != kReceiptFormat) {
    refuse("its format " + format.dump() + " is not " + std::to_string(kReceiptFormat) +
           ", the one this version reads");
  }
  Announcement announcement = announcementFrom(member(object, "announcement", where));
  std::optional<Net::Beacon::Record> record;
  try {
    // recordFromJson takes text, so the member is dumped again. Its NotARecordLine is turned into
    // NotAReceipt, the exception readReceipt promises.
    record = recordFromJson(member(object, "record", where).dump());
  } catch (const NotARecordLine& e) {
    refuse(std::string("its \"record\" is not a record: ") + e.what());
  }
  Receipt receipt{std::move(announcement), std::move(*record), value<std::string>(object, "seed", where),
                  {}, {}};
  const ordered_json& values = member(object, "values", where);
  if (!values.is_array()) refuse("its \"values\" is not an array");
  for (const ordered_json& v : values) {
    // Negative numbers are stored as signed and pass; an unsigned one above INT64_MAX would turn
    // negative in the get below.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
      refuse("its \"values\" holds " + v.dump() + ", not a 64-bit integer");
    }
    receipt.values.push_back(v.get<std::int64_t>());
  }
  const ordered_json& chosen = member(object, "chosen", where);
  if (!chosen.is_null()) {
    if (!chosen.is_array()) refuse("its \"chosen\" is not an array");
    // An empty array thus stays distinct from null, and passes the size test below only when
    // "values" is empty too.
    receipt.chosen.emplace();
    for (const ordered_json& line : chosen) {
      if (!line.is_string()) refuse("its \"chosen\" holds " + line.dump() + ", not a string");
      receipt.chosen->push_back(line.get<std::string>());
    }
    if (receipt.chosen->size() != receipt.values.size()) {
      refuse("its \"chosen\" holds " + std::to_string(receipt.chosen->size()) + " lines for " +
             std::to_string(receipt.values.size()) + " values");
    }
  }
  return receipt;
}

}  // namespace beacon_record
