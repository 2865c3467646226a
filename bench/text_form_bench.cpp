// The text form: time per output byte and allocations per call; beside it
// the floor of making a Text of that length, and what a user would write
// with an ostringstream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"
#include "rendering.hpp"

namespace {

const Net::Beacon::Record& decoded() {
  static const Net::Beacon::Record record =
      *Net::Beacon::getRecord(beacon_bench::serviceDocument());
  return record;
}

void show(benchmark::State& state) {
  const auto& record = decoded();
  beacon_bench::measureRendering(state, [&] { return Net::Beacon::show(record); });
}

void showList(benchmark::State& state) {
  const std::vector<Net::Beacon::Record> records(100, decoded());
  beacon_bench::measureRendering(state, [&] { return Net::Beacon::showList(records, U""); });
}

// The floor of any show: a Text of the same length made by one memcpy
// from wide characters at hand (an allocation and the copy, nothing else).
void textFloor(benchmark::State& state) {
  const Net::Beacon::Text wide = Net::Beacon::show(decoded());
  beacon_bench::measureRendering(state,
                                 [&] { return Net::Beacon::Text(wide.data(), wide.size()); });
}

// The text form as a user would write it: an ostringstream, each character
// looked up in an escape table, and the narrow result made wide at the end.
class UserFormatter {
 public:
  Net::Beacon::Text operator()(const Net::Beacon::Record& r) const {
    std::ostringstream out;
    out << "Record {version = ";
    quoted(out, r.version());
    out << ", frequency = " << r.frequency() << ", timeStamp = " << r.timeStamp()
        << ", seedValue = ";
    quoted(out, r.seedValue());
    out << ", previousOutputValue = ";
    quoted(out, r.previousOutputValue());
    out << ", signatureValue = ";
    quoted(out, r.signatureValue());
    out << ", outputValue = ";
    quoted(out, r.outputValue());
    out << ", statusCode = " << r.statusCode() << '}';
    const std::string narrow = out.str();
    return Net::Beacon::Text(narrow.begin(), narrow.end());
  }

 private:
  static constexpr const char* kControl[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",   "t",  "n",
      "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

  template <class Chars>
  static void quoted(std::ostream& out, const Chars& chars) {
    const auto code = [&chars](std::size_t i) -> unsigned long {
      return static_cast<std::make_unsigned_t<typename Chars::value_type>>(chars[i]);
    };
    out << '"';
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const unsigned long c = code(i);
      const unsigned long next = i + 1 < chars.size() ? code(i + 1) : 0;
      if (c == '"' || c == '\\') {
        out << '\\' << static_cast<char>(c);
      } else if (c < 32) {
        out << '\\' << kControl[c];
        if (c == 14 && next == 'H') out << "\\&";
      } else if (c == 127) {
        out << "\\DEL";
      } else if (c > 127) {
        out << '\\' << c;
        if (next >= '0' && next <= '9') out << "\\&";
      } else {
        out << static_cast<char>(c);
      }
    }
    out << '"';
  }
};

void userFormatter(benchmark::State& state) {
  const auto& record = decoded();
  const UserFormatter format;
  if (format(record) != Net::Beacon::show(record)) {
    state.SkipWithError("the formatter by hand writes another text");
    return;
  }
  beacon_bench::measureRendering(state, [&] { return format(record); });
}

}  // namespace

BENCHMARK(show)->Name("text/show")->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK(textFloor)->Name("text/floor")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
BENCHMARK(userFormatter)->Name("text/user_ostringstream")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
BENCHMARK(showList)->Name("text/show_list_100")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
