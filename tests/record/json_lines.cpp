// Prints the JSON form of hostile records, one a line, each after what a
// parser must read back from it, for json_lines_check.py:
//
//   [[version's code points],frequency,timeStamp,[seedValue's bytes],
//    [previousOutputValue's],[signatureValue's],[outputValue's],statusCode]
//
// then a tab, then toJson of the record. The expectation is integers only,
// so no escaping of ours stands between a record and the check.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"

namespace {

using Net::Beacon::Bytes;
using Net::Beacon::Record;
using Net::Beacon::Text;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

template <class Chars>
std::string codes(const Chars& chars) {
  std::string out = "[";
  for (const auto c : chars) {
    if (out.size() > 1) out += ',';
    using Unsigned = std::make_unsigned_t<typename Chars::value_type>;
    out += std::to_string(static_cast<unsigned long>(static_cast<Unsigned>(c)));
  }
  return out + "]";
}

std::string expected(const Record& r) {
  return "[" + codes(r.version()) + "," + std::to_string(r.frequency()) + "," +
         std::to_string(r.timeStamp()) + "," + codes(r.seedValue()) + "," +
         codes(r.previousOutputValue()) + "," + codes(r.signatureValue()) + "," +
         codes(r.outputValue()) + "," + std::to_string(r.statusCode()) + "]";
}

Bytes allBytes() {
  Bytes bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

std::vector<Record> hostileRecords() {
  std::vector<Record> records;
  records.emplace_back(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  records.emplace_back(U"", kMin, kMax, "", "", "", "", -1);
  records.emplace_back(U"", 0, -0, "", "", "", "", kMin);

  Text ascii;
  for (char32_t c = 0; c < 128; ++c) ascii.push_back(c);
  const Bytes bytes = allBytes();
  records.emplace_back(ascii, 1, 2, bytes, Bytes(bytes.rbegin(), bytes.rend()),
                       "\"\\\"\\\\/", Bytes(1, '\0'), 3);

  // The edges of each UTF-8 length, the surrogates' neighbours, characters
  // some writers escape though JSON does not need it.
  records.emplace_back(
      U"\u0080\u00ff\u0100\u07ff\u0800\ud7ff\ue000\u2028\u2029\ufeff\ufffd"
      U"\ufffe\uffff\U00010000\U0001F600\U0010FFFF</script>",
      kMax, kMin, "\x7f\x80\xbf\xc0\xff", "\xef\xbb\xbf", "\xed\xa0\x80",
      "\xf4\x90\x80\x80", kMax);

  // Long fields with escapes among plain runs, across the steps of the scans.
  Bytes mixed;
  for (int i = 0; i < 3000; ++i) mixed.push_back(static_cast<char>(i % 7 ? 'F' : i % 256));
  records.emplace_back(Text(500, U'\u00e9') + U"\n", 60, 1766246820,
                       Bytes(4096, 'F') + "\n", mixed, Bytes(513, '\xab'),
                       Bytes(64, '"'), 0);

  std::mt19937_64 random(20261221);
  const auto randomText = [&random](std::size_t length) {
    Text t;
    while (t.size() < length) {
      // Mostly low codes, where the escapes are, some up to U+10FFFF.
      const auto c = static_cast<char32_t>(random() % 4 ? random() % 300
                                                        : random() % 0x110000);
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8: refused
      t.push_back(c);
    }
    return t;
  };
  const auto randomBytes = [&random](std::size_t length) {
    Bytes b;
    for (std::size_t i = 0; i < length; ++i) b.push_back(static_cast<char>(random()));
    return b;
  };
  for (int i = 0; i < 300; ++i) {
    records.emplace_back(randomText(random() % 40),
                         static_cast<std::int64_t>(random()),
                         static_cast<std::int64_t>(random()),
                         randomBytes(random() % 40), randomBytes(random() % 40),
                         randomBytes(random() % 200), randomBytes(random() % 40),
                         static_cast<std::int64_t>(random()));
  }

  // Decoded, with references the decoder expands.
  beacon_test::Fields fields;
  fields.version = "&#x1F600;&#0;&lt;&amp;&#x10FFFF;&#127;";
  fields.frequency = " -9223372036854775808\n";
  fields.seedValue = "&#0;&#x1F600;&quot;&#255;";
  records.push_back(*Net::Beacon::getRecord(fields.document()));
  return records;
}

}  // namespace

int main() {
  for (const Record& r : hostileRecords()) {
    const std::string line = expected(r) + "\t" + Net::Beacon::toJson(r) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
