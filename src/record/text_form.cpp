#include <algorithm>
#include <cstring>
#include <ostream>
#include <string_view>

#include "beacon/record.hpp"
#include "text/decimal.hpp"
#include "text/quoted_literal.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

// Every entry point produces through this one routine, so the order of the
// pieces, the order of conversion and the error raised are the same for all.
// `put` receives printable ASCII pieces.
template <class Put>
void writeRecord(const Record& r, bool parenthesised, Put& put) {
  using std::string_view;
  const auto integer = [&put](string_view label,
                              std::int64_t (Record::*field)() const,
                              const Record& record) {
    put(label);
    const std::int64_t value = (record.*field)();  // after its label
    put(detail::Decimal(value).view());
  };
  // A label ends with the opening quote of the field after it, and the
  // label after a quoted field begins with its closing quote: fewer pieces.
  const auto quoted = [&put](string_view label, auto chars) {
    put(label);
    // A buffer may take the plain start of a field as it scans it, which
    // saves copying it in a second pass. What follows is written the same
    // either way: an escape depends only on its character and the next.
    if constexpr (requires { put.takePlainStart(chars); }) {
      chars.remove_prefix(put.takePlainStart(chars));
    }
    detail::writeQuotedInside(chars, put);
  };

  quoted(parenthesised ? string_view("(Record {version = \"")
                       : string_view("Record {version = \""),
         std::u32string_view(r.version()));
  integer("\", frequency = ", &Record::frequency, r);
  integer(", timeStamp = ", &Record::timeStamp, r);
  quoted(", seedValue = \"", string_view(r.seedValue()));
  quoted("\", previousOutputValue = \"", string_view(r.previousOutputValue()));
  quoted("\", signatureValue = \"", string_view(r.signatureValue()));
  quoted("\", outputValue = \"", string_view(r.outputValue()));
  integer("\", statusCode = ", &Record::statusCode, r);
  put(parenthesised ? string_view("})") : string_view("}"));
}

template <class Put>
void writeList(std::span<const Record> records, Put& put) {
  put(std::string_view("["));
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) put(std::string_view(","));
    writeRecord(records[i], false, put);
  }
  put(std::string_view("]"));
}

// Pieces written into a buffer of fixed size; once one does not fit, the
// rest are dropped and the buffer only notes that.
template <std::size_t N>
class NarrowBuffer {
 public:
  void operator()(std::string_view piece) {
    if (overflowed_ || piece.size() > N - size_) {
      overflowed_ = true;
      return;
    }
    std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  // How many characters from the start of `chars` are written as
  // themselves; those are taken. When the whole does not fit, the buffer
  // overflows: escapes only lengthen it.
  template <class Chars>
  std::size_t takePlainStart(Chars chars) {
    if (overflowed_ || chars.size() > N - size_) {
      overflowed_ = true;
      return chars.size();
    }
    const std::size_t plain = detail::copyWrittenAsItself(chars, data_ + size_);
    size_ += plain;
    return plain;
  }
  bool overflowed() const { return overflowed_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char data_[N];
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

// `narrow` (printable ASCII) as Text, then `following`: one allocation.
Text widened(std::string_view narrow, const Text& following) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(narrow.data());
  if (following.empty()) return Text(bytes, bytes + narrow.size());
  Text text(narrow.size() + following.size(), U'\0');
  std::copy(following.begin(), following.end(),
            std::copy(bytes, bytes + narrow.size(), text.data()));
  return text;
}

// Builds a Text from what `produce(put)` writes, followed by `following`,
// with one allocation. The text form of a record fits a buffer on the stack
// and is widened from there by the constructor of the result, which writes
// each character once. (Writing wide straight into a Text would need it
// made at its size first, and so written twice: C++20 cannot leave a
// string's characters unset. That costs more than the narrow buffer.) A
// longer one is produced twice, a counting pass sizing the result first.
// Each pass meets a failing integer field first, in the same order, so the
// error is the same.
template <class Produce>
Text buildText(Produce produce, const Text& following) {
  NarrowBuffer<4096> narrow;
  produce(narrow);
  if (!narrow.overflowed()) return widened(narrow.view(), following);

  std::size_t size = 0;
  auto count = [&size](std::string_view piece) { size += piece.size(); };
  produce(count);
  Text text(size + following.size(), U'\0');
  char32_t* out = text.data();
  // Text::append of a char range would build a temporary string each time.
  auto write = [&out](std::string_view piece) {
    out = std::copy(piece.begin(), piece.end(), out);
  };
  produce(write);
  std::copy(following.begin(), following.end(), out);
  return text;
}

}  // namespace

Text showsPrec(std::int64_t precedence, const Record& record,
               const Text& following) {
  return buildText(
      [&](auto& put) { writeRecord(record, precedence >= 11, put); },
      following);
}

Text show(const Record& record) { return showsPrec(0, record, Text()); }

Text showList(std::span<const Record> records, const Text& following) {
  return buildText([&](auto& put) { writeList(records, put); }, following);
}

std::ostream& operator<<(std::ostream& out, const Record& record) {
  auto put = [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  };
  writeRecord(record, false, put);
  return out;
}

}  // namespace Net::Beacon
