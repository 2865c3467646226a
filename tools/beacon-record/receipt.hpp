// beacon-record: a draw's announcement, published before its record, and
// its receipt, which holds the announcement, the record and the values so
// that anyone can check the draw offline. The README documents the format.
#ifndef BEACON_RECORD_RECEIPT_HPP
#define BEACON_RECORD_RECEIPT_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "beacon/record.hpp"
#include "draw_method.hpp"

namespace beacon_record {

// The receipt's "format": a new one for any change a reader must know of.
inline constexpr int kReceiptFormat = 1;

struct Announcement {
  std::int64_t timeStamp = 0;  // of the record that decides
  Method method;
  std::optional<std::string> label;
  struct Listed {
    std::string sha256;  // of the entrants' file
    std::size_t count = 0;  // its lines
  };
  std::optional<Listed> entrants;
  std::string service;  // the Client's base address
  std::string key;      // the fingerprint of the key that checks the record
};

// The announcement as one line of JSON (with "type":"announcement" first
// when `typed`), and as lines of text.
std::string announcementJson(const Announcement& announcement, bool typed);
std::string announcementText(const Announcement& announcement);

struct Receipt {
  Announcement announcement;
  Net::Beacon::Record record;
  std::string seed;
  std::vector<std::int64_t> values;
  std::optional<std::vector<std::string>> chosen;  // with entrants
};

// The receipt as a JSON document; throws as toJson does.
std::string receiptJson(const Receipt& receipt);

// A file that is no receipt of this format; what() says why.
class NotAReceipt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The receipt `text` holds; NotAReceipt when it holds none.
Receipt readReceipt(const std::string& text);

}  // namespace beacon_record

#endif  // BEACON_RECORD_RECEIPT_HPP
