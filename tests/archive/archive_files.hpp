// A folder of its own for each archive test, and made-up records to fill
// archives with.
#ifndef BEACON_TESTS_ARCHIVE_ARCHIVE_FILES_HPP
#define BEACON_TESTS_ARCHIVE_ARCHIVE_FILES_HPP

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/record.hpp"

namespace beacon_test {

// Made under the system's temporary folder, named after the test and the
// process; taken away, with all in it, at the end of the test.
class TestFolder {
 public:
  TestFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("beacon-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// 128 hexadecimal digits that differ with `n` and `salt`.
inline std::string hexValue(std::int64_t n, char salt) {
  std::string hex(128, salt);
  const std::string digits = std::to_string(n);
  hex.replace(0, digits.size(), digits);
  return hex;
}

// A record at `ts` as the service shapes them, not signed: for what the
// archive keeps, not for checks.
inline Net::Beacon::Record madeUp(std::int64_t ts, char salt = 'A') {
  return Net::Beacon::Record(U"Version 1.0", 60, ts, hexValue(ts, salt), hexValue(ts - 60, 'B'),
                             std::string(512, 'C'), hexValue(ts, 'D'), 0);
}

// `n` made-up records 60 seconds apart from `first`.
inline std::vector<Net::Beacon::Record> madeUpRun(std::int64_t first, std::size_t n) {
  std::vector<Net::Beacon::Record> records;
  for (std::size_t i = 0; i < n; ++i) records.push_back(madeUp(first + 60 * static_cast<std::int64_t>(i)));
  return records;
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_ARCHIVE_ARCHIVE_FILES_HPP
