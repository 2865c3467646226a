// Fuzz target: bytes to a record, then every use of it.
//
// Only ReadError may come out of a decoded record; anything else (another
// exception, a crash, a sanitizer report) is a finding, and so is a result
// that the decoder's quick reading makes different from its exact one.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "beacon/beacon.hpp"
#include "client/decode.hpp"

namespace {

template <class Use>
void tolerateReadError(Use use) {
  try {
    use();
  } catch (const Net::Beacon::ReadError&) {
  }
}

// The field's value, or the message of its ReadError.
std::string outcome(const Net::Beacon::Record& r,
                    std::int64_t (Net::Beacon::Record::*field)() const) {
  try {
    return std::to_string((r.*field)());
  } catch (const Net::Beacon::ReadError& e) {
    return e.what();
  }
}

bool sameReading(const std::optional<Net::Beacon::Record>& a,
                 const std::optional<Net::Beacon::Record>& b) {
  using Net::Beacon::Record;
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->version() == b->version() &&
         outcome(*a, &Record::frequency) == outcome(*b, &Record::frequency) &&
         outcome(*a, &Record::timeStamp) == outcome(*b, &Record::timeStamp) &&
         a->seedValue() == b->seedValue() &&
         a->previousOutputValue() == b->previousOutputValue() &&
         a->signatureValue() == b->signatureValue() &&
         a->outputValue() == b->outputValue() &&
         outcome(*a, &Record::statusCode) == outcome(*b, &Record::statusCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace Net::Beacon;
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const std::optional<Record> record = getRecord(document);
  if (!sameReading(record,
                   detail::decode(document, detail::Reading::exactOnly))) {
    std::abort();
  }
  if (!record) return 0;
  const Record& r = *record;
  (void)r.version().size();
  (void)r.seedValue().size();
  (void)r.previousOutputValue().size();
  (void)r.signatureValue().size();
  (void)r.outputValue().size();
  tolerateReadError([&] { (void)r.frequency(); });
  tolerateReadError([&] { (void)r.timeStamp(); });
  tolerateReadError([&] { (void)r.statusCode(); });
  static const Record fixed(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  tolerateReadError([&] { (void)(r == r); });
  tolerateReadError([&] { (void)(r != fixed); });
  tolerateReadError([&] { (void)(fixed == r); });
  tolerateReadError([&] { (void)show(r); });
  tolerateReadError([&] { (void)showsPrec(11, r, U"x"); });
  tolerateReadError([&] {
    const Record both[] = {fixed, r};
    (void)showList(std::span<const Record>(both), U"");
  });
  std::ostringstream out;
  tolerateReadError([&] { out << r; });
  return 0;
}
