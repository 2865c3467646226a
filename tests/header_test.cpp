// The umbrella header must compile on its own, before anything else (each
// header alone is compiled by the build, see tests/CMakeLists.txt).
#include "beacon/beacon.hpp"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

using Net::Beacon::Record;

TEST(PublicHeader, RecordIsACopyableMovableValue) {
  static_assert(std::is_copy_constructible_v<Record>);
  static_assert(std::is_copy_assignable_v<Record>);
  static_assert(std::is_nothrow_move_constructible_v<Record>);
  static_assert(!std::is_default_constructible_v<Record>);
  static_assert(std::is_base_of_v<std::runtime_error, Net::Beacon::ReadError>);
  // Thrown and caught by value in user code: a copy must not throw.
  static_assert(std::is_nothrow_copy_constructible_v<Net::Beacon::ReadError>);
  static_assert(std::is_nothrow_copy_assignable_v<Net::Beacon::ReadError>);
  SUCCEED();
}

// The macros, the package's version and the string agree.
TEST(PublicHeader, VersionIsTheProjects) {
  const std::string joined = std::to_string(BEACON_VERSION_MAJOR) + "." +
                            std::to_string(BEACON_VERSION_MINOR) + "." +
                            std::to_string(BEACON_VERSION_PATCH);
  EXPECT_EQ(joined, BEACON_VERSION_STRING);
  EXPECT_EQ(joined, BEACON_TEST_PROJECT_VERSION);
}

}  // namespace
