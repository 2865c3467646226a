// The public header must compile on its own, before anything else.
#include "beacon/beacon.hpp"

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
  SUCCEED();
}

}  // namespace
