// Record documents made for the tests.
#ifndef BEACON_STAND_IN_DOCUMENTS_HPP
#define BEACON_STAND_IN_DOCUMENTS_HPP

#include <cstddef>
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

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_DOCUMENTS_HPP
