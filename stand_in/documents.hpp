// Record documents made for the tests.
#ifndef BEACON_STAND_IN_DOCUMENTS_HPP
#define BEACON_STAND_IN_DOCUMENTS_HPP

#include <cstddef>
#include <stdexcept>
#include <string>

namespace beacon_test {

// `length` random upper-case hexadecimal digits, like the service's values.
template <class Random>
std::string randomHex(Random& random, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(length, '0');
  for (char& c : hex) c = kDigits[random() % 16];
  return hex;
}

// The eight field texts of a record document, as raw XML content.
struct Fields {
  std::string version = "1.0";
  std::string frequency = "60";
  std::string timeStamp = "120";
  std::string seedValue = "AA";
  std::string previousOutputValue = "BB";
  std::string signatureValue = "CC";
  std::string outputValue = "DD";
  std::string statusCode = "0";

  // A document with root `root` and the eight elements in record order.
  std::string document(const std::string& root = "record") const {
    return "<" + root + ">" + element("version", version) +
           element("frequency", frequency) + element("timeStamp", timeStamp) +
           element("seedValue", seedValue) +
           element("previousOutputValue", previousOutputValue) +
           element("signatureValue", signatureValue) +
           element("outputValue", outputValue) +
           element("statusCode", statusCode) + "</" + root + ">";
  }

  static std::string element(const std::string& name,
                             const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
  }
};

// The text of the first `element` of `document`.
inline std::string textOf(const std::string& document,
                          const std::string& element) {
  const auto start = document.find("<" + element + ">") + element.size() + 2;
  return document.substr(start, document.find("</" + element + ">") - start);
}

// `document` with the text of its first `element` replaced.
inline std::string withText(std::string document, const std::string& element,
                            const std::string& text) {
  const auto start = document.find("<" + element + ">") + element.size() + 2;
  const auto end = document.find("</" + element + ">");
  return document.replace(start, end - start, text);
}

// `document` with its first `from` replaced by `to`; throws when there is
// none, so that a fixture that changed shape fails loudly.
inline std::string edited(std::string document, const std::string& from,
                          const std::string& to) {
  const auto at = document.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return document.replace(at, from.size(), to);
}

// `document` on one line: each line end and the indentation after it gone.
inline std::string onOneLine(const std::string& document) {
  std::string line;
  for (std::size_t i = 0; i < document.size(); ++i) {
    if (document[i] == '\n') {
      while (i + 1 < document.size() && document[i + 1] == ' ') ++i;
      continue;
    }
    line += document[i];
  }
  return line;
}

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_DOCUMENTS_HPP
