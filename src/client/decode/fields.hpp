// The eight field elements of a record document.
#ifndef BEACON_CLIENT_FIELDS_HPP
#define BEACON_CLIENT_FIELDS_HPP

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// In the record's order.
enum class Field : unsigned char {
  version, frequency, timeStamp, seedValue, previousOutputValue,
  signatureValue, outputValue, statusCode
};

inline constexpr std::size_t kFieldCount = 8;

inline constexpr std::string_view kFieldNames[kFieldCount] = {
    "version",        "frequency",   "timeStamp",  "seedValue",
    "previousOutputValue", "signatureValue", "outputValue", "statusCode"};

// A set of fields as bits, and the set of all of them.
constexpr unsigned bitOf(Field f) { return 1u << static_cast<unsigned>(f); }
inline constexpr unsigned kAllFields = (1u << kFieldCount) - 1;

// One `T` for each field.
template <class T>
struct ByField {
  std::array<T, kFieldCount> items{};
  T& operator[](Field f) { return items[static_cast<std::size_t>(f)]; }
  const T& operator[](Field f) const {
    return items[static_cast<std::size_t>(f)];
  }
  auto begin() { return items.begin(); }
  auto end() { return items.end(); }
};

// The one field whose name begins with `first` and `second`, if any; its
// whole name is still to be compared.
constexpr std::optional<Field> fieldNamedFrom(char first, char second) {
  switch (first) {
    case 'v': return Field::version;
    case 'f': return Field::frequency;
    case 't': return Field::timeStamp;
    case 'p': return Field::previousOutputValue;
    case 'o': return Field::outputValue;
    case 's':
      switch (second) {
        case 'e': return Field::seedValue;
        case 'i': return Field::signatureValue;
        case 't': return Field::statusCode;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The field an element of this name holds, or nothing. Names match exactly:
// no namespace or prefix is stripped, and letter case counts.
constexpr std::optional<Field> fieldNamed(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  const auto candidate = fieldNamedFrom(name[0], name[1]);
  if (!candidate || name != kFieldNames[static_cast<std::size_t>(*candidate)]) {
    return std::nullopt;
  }
  return candidate;
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_FIELDS_HPP
