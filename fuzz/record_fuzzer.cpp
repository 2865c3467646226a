// Fuzz target: bytes to a record, then every use of it.
//
// Only ReadError may come out of a decoded record (and std::range_error out
// of toJson, for a version holding a surrogate), and nothing out of the
// checks; anything else (another exception, a crash, a sanitizer report) is
// a finding, and so is a result that the decoder's reader of the service's shapes
// makes different from its exact one.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "beacon/beacon.hpp"
#include "client/decode/decode.hpp"
#include "support/same_reading.hpp"

namespace {

template <class Use>
void tolerateReadError(Use use) {
  try {
    use();
  } catch (const Net::Beacon::ReadError&) {
  }
}

// A fixed key for the checks: the service's own.
const Net::Beacon::PublicKey& key() {
  static const Net::Beacon::PublicKey k = [] {
    std::ifstream in(BEACON_FUZZ_KEY, std::ios::binary);
    return Net::Beacon::PublicKey::fromPem(
        std::string(std::istreambuf_iterator<char>(in), {}));
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace Net::Beacon;
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const std::optional<Record> record = getRecord(document);
  if (!beacon_test::sameReading(record,
                   detail::decode(document, detail::Reading::xmlOnly))) {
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
  tolerateReadError([&] {
    try {
      (void)toJson(r);
    } catch (const std::range_error&) {
    }
  });
  (void)checkRecord(r, key());
  (void)checkLink(fixed, r);
  (void)checkLink(r, fixed);
  (void)checkLink(r, r);
  return 0;
}
