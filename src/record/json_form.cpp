#include <algorithm>
#include <charconv>  // std::to_chars
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "beacon/json.hpp"
#include "text/decimal.hpp"
#include "text/json_string.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

// Everything between the values, in record order: a key ends with the
// opening quote of a string value, and the key after a string value begins
// with its closing quote.
constexpr std::string_view kVersionKey = "{\"version\":\"";
constexpr std::string_view kFrequencyKey = "\",\"frequency\":";
constexpr std::string_view kTimeStampKey = ",\"timeStamp\":";
constexpr std::string_view kBytesKeys[] = {
    ",\"seedValue\":\"", "\",\"previousOutputValue\":\"",
    "\",\"signatureValue\":\"", "\",\"outputValue\":\""};
constexpr std::string_view kStatusCodeKey = "\",\"statusCode\":";
constexpr std::string_view kEnd = "}";

char* put(std::string_view piece, char* out) {
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

// Names the first code point of `version` that has no UTF-8 form.
[[noreturn]] void throwNoUtf8(std::u32string_view version) {
  const char32_t c = *std::find_if_not(version.begin(), version.end(),
                                       detail::isScalarValue);
  char hex[8];
  char* const end = std::to_chars(hex, hex + sizeof hex,
                            static_cast<unsigned long>(c), 16).ptr;
  std::transform(hex, end, hex, [](char d) {
    return d >= 'a' ? static_cast<char>(d - 'a' + 'A') : d;
  });
  const auto digits = static_cast<std::size_t>(end - hex);
  std::string name = "U+";
  name.append(4 - std::min<std::size_t>(4, digits), '0').append(hex, digits);
  throw std::range_error("version: " + name +
                         " is not a Unicode scalar value and has no UTF-8 form");
}

}  // namespace

// The result is made at the size it has when the byte fields hold only
// characters written as themselves, as the service's hexadecimal ones do,
// and each is copied in place as it is scanned: one allocation and one pass
// over the bytes. From the first field that holds another character on,
// the fields are measured, the result grows once to their size and they
// are written again. Every integer is converted first, so nothing is made
// when one fails.
std::string toJson(const Record& record) {
  const std::u32string_view version(record.version());
  const std::optional<std::size_t> versionSize = detail::jsonInsideSize(version);
  if (!versionSize) throwNoUtf8(version);
  const detail::Decimal frequency(record.frequency());
  const detail::Decimal timeStamp(record.timeStamp());
  const std::string_view bytes[] = {record.seedValue(),
                                    record.previousOutputValue(),
                                    record.signatureValue(),
                                    record.outputValue()};
  const detail::Decimal statusCode(record.statusCode());

  std::size_t size = kVersionKey.size() + *versionSize + kFrequencyKey.size() +
                     frequency.view().size() + kTimeStampKey.size() +
                     timeStamp.view().size() + kStatusCodeKey.size() +
                     statusCode.view().size() + kEnd.size();
  for (std::size_t k = 0; k < 4; ++k) size += kBytesKeys[k].size() + bytes[k].size();

  std::string json(size, '\0');
  char* out = put(kVersionKey, json.data());
  out = detail::writeJsonInside(version, *versionSize, out);
  out = put(frequency.view(), put(kFrequencyKey, out));
  out = put(timeStamp.view(), put(kTimeStampKey, out));
  std::size_t k = 0;
  for (; k < 4; ++k) {
    out = put(kBytesKeys[k], out);
    const std::size_t plain = detail::copyJsonPlainStart(bytes[k], out);
    if (plain < bytes[k].size()) break;
    out += plain;
  }
  if (k < 4) {
    std::size_t insideSizes[4];
    for (std::size_t j = k; j < 4; ++j) {
      insideSizes[j] = detail::jsonInsideSize(bytes[j]);
      size += insideSizes[j] - bytes[j].size();
    }
    const std::size_t at = static_cast<std::size_t>(out - json.data());
    json.resize(size);
    out = detail::writeJsonInside(bytes[k], insideSizes[k], json.data() + at);
    while (++k < 4) {
      out = detail::writeJsonInside(bytes[k], insideSizes[k],
                                    put(kBytesKeys[k], out));
    }
  }
  out = put(statusCode.view(), put(kStatusCodeKey, out));
  put(kEnd, out);
  return json;
}

}  // namespace Net::Beacon
