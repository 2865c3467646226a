/*
 * Rebuilds records from JSON text, line by line or from a single object. Both ways run through
 * parsed, which turns parse errors into NotARecordLine, and then fromObject, which settles the set
 * of keys before the field readers fetch them. Nothing partial is returned: at the first bad line
 * the exception discards the records read before it.
 */
#include "record_lines.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace beacon_record {
namespace {

using Net::Beacon::Bytes;
using Net::Beacon::Record;
using Net::Beacon::Text;
using nlohmann::json;

// fromObject uses this list both to find missing keys and to count them, so it must name the same
// keys as the Record built there reads.
constexpr const char* kKeys[] = {"version",        "frequency",   "timeStamp",
                                 "seedValue",      "previousOutputValue",
                                 "signatureValue", "outputValue", "statusCode"};

[[noreturn]] void refuse(const std::string& why) { throw NotARecordLine(why); }

// The code points of `utf8`, which the JSON parser has already found to be
// valid UTF-8.
Text codePoints(const std::string& utf8) {
  // The lead byte gives the length and, masked, the top bits; each later byte adds six more. For
  // C3 A9 the length is 2, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9. Reading utf8[i + k] stays
  // in bounds only because the input is valid.
  Text text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    }
    text += c;
    i += length;
  }
  return text;
}

std::int64_t integerField(const json& object, const char* key) {
  const json& value = object.at(key);
  // The parser stores integers from 0 up as unsigned, so the limit is tested before the cast,
  // which would make 9223372036854775808 negative. Negative ones take the path below.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      refuse(std::string(key) + " is past the 64-bit range");
    }
    return static_cast<std::int64_t>(n);
  }
  if (!value.is_number_integer()) refuse(std::string(key) + " is not an integer");
  return value.get<std::int64_t>();
}

const std::string& stringField(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_string()) refuse(std::string(key) + " is not a string");
  return value.get_ref<const std::string&>();
}

// A byte field: one character a byte, as toJson writes bytes from 128 up.
Bytes byteField(const json& object, const char* key) {
  Bytes bytes;
  // U+00E9 becomes the one byte 0xE9, though UTF-8 holds it in two.
  for (const char32_t c : codePoints(stringField(object, key))) {
    if (c > 0xff) refuse(std::string(key) + " has a character above U+00FF, which is no byte");
    bytes += static_cast<char>(c);
  }
  return bytes;
}

Record fromObject(const json& object) {
  if (!object.is_object()) refuse("not a JSON object");
  // Comes before the key checks so that a summary line is refused by its name, not for a missing
  // key.
  if (object.contains("type") && object["type"].is_string()) {
    refuse("a \"" + object["type"].get<std::string>() + "\" line, not a record");
  }
  for (const char* key : kKeys) {
    if (!object.contains(key)) refuse(std::string("no \"") + key + "\" key");
  }
  // The eight are known to be present by now, so an equal size rules out a ninth.
  if (object.size() != std::size(kKeys)) refuse("keys other than a record's eight");
  return Record(codePoints(stringField(object, "version")), integerField(object, "frequency"),
                integerField(object, "timeStamp"), byteField(object, "seedValue"),
                byteField(object, "previousOutputValue"), byteField(object, "signatureValue"),
                byteField(object, "outputValue"), integerField(object, "statusCode"));
}

json parsed(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    refuse(std::string("not JSON: ") + e.what());
  }
}

}  // namespace

bool looksLikeJsonLines(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

std::vector<Record> recordsFromJsonLines(std::string_view text) {
  std::vector<Record> records;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final newline the last line takes the rest, and the text is emptied to end the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Blank lines are counted before they are skipped, so the number in an error matches the line
    // in the text.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    try {
      records.push_back(fromObject(parsed(line)));
    } catch (const NotARecordLine& e) {
      throw NotARecordLine("line " + std::to_string(number) + ": " + e.what());
    }
  }
  return records;
}

Record recordFromJson(std::string_view objectText) { return fromObject(parsed(objectText)); }

}  // namespace beacon_record
