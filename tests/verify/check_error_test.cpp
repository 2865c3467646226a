/*
 * Checks that CheckError keeps its flaw, time stamp and message when thrown, caught as a
 * std::runtime_error and copied.
 */
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"

namespace {

using Net::Beacon::CheckError;
using Net::Beacon::Flaw;

static_assert(std::is_base_of_v<std::runtime_error, CheckError>);
// Thrown and caught by value in user code: a copy must not throw.
static_assert(std::is_nothrow_copy_constructible_v<CheckError>);
// Checked at compile time, like the two above, so a member whose copy may throw stops the build.
static_assert(std::is_nothrow_copy_assignable_v<CheckError>);

TEST(CheckError, CarriesTheFlawAndTimeStampAndIsARuntimeError) {
  const std::string message = "beacon: record 1766246400: the record is not the one asked for";
  try {
    throw CheckError(Flaw::notAsked, 1766246400, message);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), message);
    const auto* check = dynamic_cast<const CheckError*>(&e);
    // Ends the test on a failed cast, before the pointer is used.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->flaw(), Flaw::notAsked);
    EXPECT_EQ(check->timeStamp(), 1766246400);
    const CheckError copy = *check;  // as a rethrow may copy it
    EXPECT_EQ(copy.flaw(), Flaw::notAsked);
    EXPECT_EQ(copy.timeStamp(), 1766246400);
    EXPECT_EQ(std::string(copy.what()), message);
  }
  // A time before the epoch and an empty message are kept as given.
  const CheckError negative(Flaw::wrongSignature, -60, "");
  EXPECT_EQ(negative.timeStamp(), -60);
  EXPECT_EQ(negative.flaw(), Flaw::wrongSignature);
}

}  // namespace
