/// @file
/// beacon: the record of a randomness beacon and its text form.
///
/// The service keeps a chain of signed records, each addressed by its time
/// stamp, and serves each one as an XML document. This header has the
/// `Record` value type and the text form of records; `getRecord`, in
/// \<beacon/decode.hpp\>, makes one from a record document.
///
/// Example:
///
/// @code{.cpp}
///   #include <beacon/record.hpp>
///   #include <iostream>
///
///   // seed, previous, signature, output: Bytes (std::string) you hold.
///   const Net::Beacon::Record record(U"Version 1.0", 60, 1766246400, seed, previous,
///                                    signature, output, 0);
///   std::cout << record << '\n';  // Record {version = "Version 1.0", ...}
///   std::cout << record.timeStamp() << '\n';  // 1766246400: never throws here
/// @endcode
///
/// Thread safety: every function here may be called from any number of
/// threads at once. A `Record` is immutable and may be shared between threads
/// without locking; see `Record` for its one piece of hidden state.

#ifndef BEACON_RECORD_HPP
#define BEACON_RECORD_HPP

#include <atomic>       // std::atomic
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t
#include <iosfwd>       // std::ostream
#include <optional>     // std::optional
#include <span>         // std::span
#include <stdexcept>    // std::runtime_error
#include <string>       // std::string, std::u32string
#include <string_view>  // std::string_view
#include <utility>      // std::move

#include "beacon/export.hpp"

namespace Net::Beacon::inline BEACON_ABI {

/// A sequence of characters, one element per Unicode code point.
using Text = std::u32string;

/// A sequence of 8-bit bytes, one element per byte.
using Bytes = std::string;

/// Raised when an integer field of a decoded record is used and its element's
/// text does not read as exactly one 64-bit integer.
///
/// `field()` names the field: "frequency", "timeStamp" or "statusCode".
/// `what()` begins with that name, then ": " and the message, which tells the
/// two forms apart: "no reading" (the text is not an integer, or one outside
/// the 64-bit range) or "ambiguous" (the text reads in more than one way; the
/// numeral grammar accepted here never allows that). For example
///
/// @code{.unparsed}
///   frequency: no reading: "sixty" does not parse as a 64-bit integer
/// @endcode
///
/// Copying never throws: the field's name is the start of `what()`, so only
/// its length is kept beside it.
class BEACON_API ReadError : public std::runtime_error {
 public:
  /// `what()` is `field`, ": " and `message`; `message` alone when `field` is
  /// empty.
  ReadError(std::string_view field, std::string_view message);
  /// No field named: `field()` is empty and `what()` is `message`.
  explicit ReadError(const std::string& message)
      : std::runtime_error(message) {}
  /// As the one from a `std::string`.
  explicit ReadError(const char* message) : std::runtime_error(message) {}

  /// The name of the field that did not read; empty when none was given.
  std::string_view field() const noexcept {
    return std::string_view(what(), fieldLength_);
  }

 private:
  std::size_t fieldLength_ = 0;
};

namespace detail {

struct FieldAccess;  // how the library's archive reads a field as it came

// One integer field of a record: its value, or, in a decoded record until
// its first use, the text it is read from. Internal to `Record`.
class IntegerField {
 public:
  explicit IntegerField(std::int64_t value) noexcept
      : value_(value), state_(valueKnown) {}
  // A field converted from `text` at its first use.
  static IntegerField pending(Bytes text) noexcept {
    return IntegerField(std::move(text), textUnread);
  }
  static IntegerField pending(std::string_view text) {
    return IntegerField(Bytes(text), textUnread);
  }
  // A field that fails with `message` at every use; the use puts the field's
  // name before it.
  static IntegerField unreadable(Bytes message) noexcept {
    return IntegerField(std::move(message), messageHeld);
  }

  // A copy taken before the first use converts on its own, to the same
  // outcome; one taken after it keeps the outcome.
  BEACON_API IntegerField(const IntegerField& other);
  BEACON_API IntegerField& operator=(const IntegerField& other);
  // Moving, like any change, needs the source to be in no other use.
  IntegerField(IntegerField&& other) noexcept
      : text_(std::move(other.text_)),
        value_(other.value_.load(std::memory_order_relaxed)),
        state_(other.state_.load(std::memory_order_relaxed)) {}
  IntegerField& operator=(IntegerField&& other) noexcept {
    text_ = std::move(other.text_);
    value_.store(other.value_.load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
    state_.store(other.state_.load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
    return *this;
  }
  ~IntegerField() = default;

  // The value; throws `ReadError`, naming the field `name`, when the text
  // does not read. The name is given at each use rather than kept, so that a
  // field costs no more than its text.
  std::int64_t get(const char* name) const {
    if (state_.load(std::memory_order_acquire) == valueKnown) {
      return value_.load(std::memory_order_relaxed);
    }
    return convert(name);
  }

 private:
  enum State : unsigned char {
    textUnread,      // text_ not yet read
    valueKnown,      // value_ holds the value
    textUnreadable,  // text_ does not read
    messageHeld,     // text_ is the message of the failure
  };

  friend struct FieldAccess;

  IntegerField(Bytes text, State state) noexcept
      : text_(std::move(text)), state_(state) {}
  BEACON_API std::int64_t convert(const char* name) const;

  // Never changed once made, so that a copy may read it while another thread
  // converts.
  Bytes text_;
  // Atomic since threads that meet the field at once may each store the
  // (same) outcome.
  mutable std::atomic<std::int64_t> value_{0};
  mutable std::atomic<State> state_;
};

// Admits only the decoder to the constructor of `Record` that takes fields
// whose integers may still be pending.
class DecoderKey {
  DecoderKey() = default;
  friend struct DecoderKeys;  // how the decoder builds records
};

}  // namespace detail

/// One record of the beacon chain: eight fields, always all present.
///
/// A record is an immutable value. Records built by the constructor hold plain
/// values and no accessor of theirs ever throws.
///
/// Records made by `getRecord` (\<beacon/decode.hpp\>) keep the text of their
/// three integer fields (`frequency`, `timeStamp`, `statusCode`) and convert
/// it at the field's first use: its accessor, `operator==` reaching it, or
/// the text form. The outcome is kept: every later use gives the same
/// integer, or throws the same `ReadError` again without converting again.
/// A failing field leaves the other seven readable. The first use is safe
/// from several threads at once: threads that meet a pending field together
/// may each convert it, to the same outcome, which the field then keeps; no
/// use waits for another. A copy keeps the outcomes reached so far; a field
/// still pending in it converts on its own, to the same outcome.
class Record {
 public:
  /// Stores the eight values as given; checks and converts nothing.
  BEACON_API Record(Text version, std::int64_t frequency, std::int64_t timeStamp,
         Bytes seedValue, Bytes previousOutputValue, Bytes signatureValue,
         Bytes outputValue, std::int64_t statusCode);

  /// The `version` field, one element per code point.
  const Text& version() const noexcept { return version_; }

  /// Throws `ReadError` when this is a decoded record whose text for the field
  /// does not read as an integer, at this and every later use.
  std::int64_t frequency() const { return frequency_.get("frequency"); }
  /// Throws as `frequency()` does.
  std::int64_t timeStamp() const { return timeStamp_.get("timeStamp"); }

  /// The `seedValue` field, the bytes of its element's text.
  const Bytes& seedValue() const noexcept { return seedValue_; }
  /// The `previousOutputValue` field, kept as `seedValue` is.
  const Bytes& previousOutputValue() const noexcept {
    return previousOutputValue_;
  }
  /// The `signatureValue` field, kept as `seedValue` is.
  const Bytes& signatureValue() const noexcept { return signatureValue_; }
  /// The `outputValue` field, kept as `seedValue` is.
  const Bytes& outputValue() const noexcept { return outputValue_; }

  /// Throws as `frequency()` does.
  std::int64_t statusCode() const { return statusCode_.get("statusCode"); }

  /// For the decoder only, which alone can make the key.
  BEACON_API Record(detail::DecoderKey, Text&& version, detail::IntegerField&& frequency,
         detail::IntegerField&& timeStamp, Bytes&& seedValue,
         Bytes&& previousOutputValue, Bytes&& signatureValue,
         Bytes&& outputValue, detail::IntegerField&& statusCode) noexcept;

 private:
  friend struct detail::FieldAccess;

  Text version_;
  detail::IntegerField frequency_;
  detail::IntegerField timeStamp_;
  Bytes seedValue_;
  Bytes previousOutputValue_;
  Bytes signatureValue_;
  Bytes outputValue_;
  detail::IntegerField statusCode_;
};

/// True when all eight fields are equal: texts and bytes by exact content,
/// integers as 64-bit values.
///
/// Compares the fields in record order, the left operand's field before the
/// right one's, and stops at the first difference, so fields after it are not
/// converted. Throws the `ReadError` of the first integer field it reaches
/// that fails; when both operands' fields would fail, the left one's. `a != b`
/// is `!(a == b)` and throws exactly where `==` throws.
BEACON_API bool operator==(const Record& left, const Record& right);

/// @name The text form
/// The text form of a record: one line of printable ASCII such as
///
/// @code{.unparsed}
///   Record {version = "1.0", frequency = 60, timeStamp = 120,
///   seedValue = "AA", previousOutputValue = "BB", signatureValue = "CC",
///   outputValue = "DD", statusCode = 0}
/// @endcode
///
/// (shown here on three lines). Integers are in decimal, a negative one with
/// a leading "-" and never in parentheses. Texts and bytes are quoted
/// literals: printable ASCII stands for itself, except <tt>\"</tt> and <tt>\\</tt> which are
/// escaped with a backslash; control characters are named (\"\\NUL\", \"\\n\",
/// \"\\DEL\"); codes from 128 up are written in decimal (\"\\233\"), and \"\\&\"
/// follows such an escape when a digit comes next, and \"\\SO\" when an "H"
/// comes next. The text holds no line break whatever the fields hold.
///
/// Fields are produced in record order and an integer field is converted when
/// production reaches its value, so a decoded record whose integer text does
/// not read throws that field's `ReadError`: the first failing one of
/// `frequency`, `timeStamp`, `statusCode`.
//@{

/// The text form of `record`, in parentheses when `precedence` is 11 or more,
/// followed by `following` unchanged. Throws `ReadError` as described above.
[[nodiscard]] BEACON_API Text showsPrec(std::int64_t precedence,
                                       const Record& record,
                                       const Text& following);

/// `showsPrec(0, record, {})`: the text form alone, never in parentheses.
[[nodiscard]] BEACON_API Text show(const Record& record);

/// "[", the records' text forms separated by ",", "]", then `following`; "[]"
/// for no records. Throws the `ReadError` of the first record that fails.
[[nodiscard]] BEACON_API Text showList(std::span<const Record> records,
                                      const Text& following);

/// Writes `show(record)` to `out`, piece by piece: when an integer field
/// throws `ReadError`, `out` already holds everything up to and including that
/// field's label ("frequency = "). The stream's state is not changed by the
/// error, which propagates to the caller.
BEACON_API std::ostream& operator<<(std::ostream& out, const Record& record);
//@}

}  // namespace Net::Beacon

#endif  // BEACON_RECORD_HPP
