// A record's fields as they came, for keeping them exactly: an integer
// field's text, and whether it is a plain value or a failure's message.
#ifndef BEACON_RECORD_FIELD_ACCESS_HPP
#define BEACON_RECORD_FIELD_ACCESS_HPP

#include <atomic>
#include <cstdint>
#include <string_view>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// An integer field as it came.
struct IntegerText {
  enum Kind : unsigned char {
    plain,    // a plain value (a record built with the constructor)
    raw,      // the element's text, whether it reads or not
    message,  // a text that can never read, kept only as its failure's message
  };
  Kind kind;
  std::int64_t number;    // for `plain`
  std::string_view text;  // for `raw` and `message`, into the record
};

struct FieldAccess {
  static IntegerText frequency(const Record& r) { return of(r.frequency_); }
  static IntegerText timeStamp(const Record& r) { return of(r.timeStamp_); }
  static IntegerText statusCode(const Record& r) { return of(r.statusCode_); }

 private:
  // A decoded field's text never changes and is never empty once read as
  // a value (no empty text reads), so an empty one marks a plain value.
  static IntegerText of(const IntegerField& field) {
    const IntegerField::State state = field.state_.load(std::memory_order_acquire);
    if (state == IntegerField::messageHeld) {
      return {IntegerText::message, 0, field.text_};
    }
    if (state == IntegerField::valueKnown && field.text_.empty()) {
      return {IntegerText::plain, field.value_.load(std::memory_order_relaxed), {}};
    }
    return {IntegerText::raw, 0, field.text_};
  }
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_FIELD_ACCESS_HPP
