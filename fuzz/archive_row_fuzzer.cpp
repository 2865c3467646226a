// Fuzz target: bytes to an archived row, as a store may hand one back from
// a file it did not write, then to a record and every use of it.
//
// Only ReadError may come out of the record (and std::range_error out of
// toJson), and nothing out of the checks; a row that the record's own row
// turns into must come back the same through another record. Anything else
// (another exception, a crash, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "archive/row.hpp"
#include "beacon/beacon.hpp"

namespace {

using namespace Net::Beacon;
using detail::IntegerText;

// The input read from the front: fixed-size numbers, then texts each
// ending at a NUL byte (the last at the end of the input).
class Input {
 public:
  explicit Input(std::string_view bytes) : rest_(bytes) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::int64_t number() {
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | byte();
    std::int64_t value;
    std::memcpy(&value, &n, sizeof value);
    return value;
  }
  std::string text() {
    const std::size_t end = rest_.find('\0');
    std::string t(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return t;
  }

 private:
  std::string_view rest_;
};

// An integer column of any kind a store keeps: a number, a text that may
// not read, or a message.
detail::IntegerColumn column(Input& in, std::uint8_t kind) {
  detail::IntegerColumn c;
  c.kind = static_cast<IntegerText::Kind>(kind % 3);
  c.number = in.number();
  if (c.kind != IntegerText::plain) c.text = in.text();
  return c;
}

template <class Use>
void tolerateReadError(Use use) {
  try {
    use();
  } catch (const ReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::uint8_t kinds = in.byte();
  detail::Row row;
  row.stamp = in.number();
  row.wideVersion = (kinds & 1) != 0;
  row.joined = (kinds & 2) != 0;
  row.frequency = column(in, static_cast<std::uint8_t>(kinds >> 2 & 3));
  // A store keeps a stamp's text only when it is not the stamp's writing;
  // a message never: such a stamp does not read.
  row.timeStamp = (kinds & 16) != 0 ? detail::IntegerColumn{IntegerText::raw, 0, in.text()}
                                    : detail::IntegerColumn{IntegerText::plain, row.stamp, {}};
  row.statusCode = column(in, static_cast<std::uint8_t>(kinds >> 5 & 3));
  row.version = in.text();
  row.seedValue = in.text();
  row.previousOutputValue = in.text();
  row.signatureValue = in.text();
  row.outputValue = in.text();

  const Record r = detail::recordOf(detail::Row(row));
  (void)r.version().size();
  (void)r.seedValue().size();
  tolerateReadError([&] { (void)r.frequency(); });
  tolerateReadError([&] { (void)r.timeStamp(); });
  tolerateReadError([&] { (void)r.statusCode(); });
  tolerateReadError([&] { (void)(r == r); });
  tolerateReadError([&] { (void)show(r); });
  tolerateReadError([&] {
    try {
      (void)toJson(r);
    } catch (const std::range_error&) {
    }
  });
  static const Record fixed(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  (void)checkLink(fixed, r);
  (void)checkLink(r, fixed);

  // The record's own row is what an archive would keep for it, and keeps
  // it: through another record it comes back the same.
  if (const std::optional<detail::Row> kept = detail::rowOf(r)) {
    const std::optional<detail::Row> again = detail::rowOf(detail::recordOf(detail::Row(*kept)));
    if (!again || !detail::sameFields(*kept, *again)) std::abort();
  }
  return 0;
}
