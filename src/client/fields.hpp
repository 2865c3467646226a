// The eight field elements of a record document.
#ifndef BEACON_CLIENT_FIELDS_HPP
#define BEACON_CLIENT_FIELDS_HPP

#include <string_view>

namespace Net::Beacon::detail {

// In the order they are looked up, which is the record's.
enum Field {
  version, frequency, timeStamp, seedValue, previousOutputValue,
  signatureValue, outputValue, statusCode, fieldCount
};

inline constexpr std::string_view kFieldNames[fieldCount] = {
    "version",        "frequency",   "timeStamp",  "seedValue",
    "previousOutputValue", "signatureValue", "outputValue", "statusCode"};

inline constexpr unsigned kAllFields = (1u << fieldCount) - 1;

// The one field whose name can begin with `first` and `second` (the first
// two characters of a name, NUL for none), or fieldCount. Names match
// exactly, so the caller still compares the whole name.
constexpr int candidateField(char first, char second) {
  switch (first) {
    case 'v': return version;
    case 'f': return frequency;
    case 't': return timeStamp;
    case 'p': return previousOutputValue;
    case 'o': return outputValue;
    case 's':
      switch (second) {
        case 'e': return seedValue;
        case 'i': return signatureValue;
        case 't': return statusCode;
      }
      return fieldCount;
  }
  return fieldCount;
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_FIELDS_HPP
