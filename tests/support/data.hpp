// The files under tests/data.
#ifndef BEACON_TESTS_SUPPORT_DATA_HPP
#define BEACON_TESTS_SUPPORT_DATA_HPP

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace beacon_test {

// The whole of tests/data/`name`; throws when it cannot be read, so that a
// missing fixture fails loudly instead of testing an empty text.
inline std::string testData(const std::string& name) {
  std::ifstream in(std::string(BEACON_TEST_DATA) + "/" + name,
                   std::ios::binary);
  if (!in) throw std::runtime_error("no test data " + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_DATA_HPP
