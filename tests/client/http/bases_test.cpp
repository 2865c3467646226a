// The bases of a Client and their pauses: which one an exchange asks.
#include "client/http/bases.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Net::Beacon::detail::Bases;
using Clock = Bases::Clock;

// The first base neither held nor failing, in order; else the first not
// held; none while every one is held. A base answering is failing no more.
TEST(Bases, TheFirstUnpausedThenTheFirstNotHeld) {
  const Clock::time_point now = Clock::now();
  const struct {
    const char* name;
    bool held[3];
    bool failing[3];
    Bases::Mask passed;
    std::optional<std::size_t> picked;
  } cases[] = {
      {"none paused", {}, {}, 0, 0},
      {"the first held", {true, false, false}, {}, 0, 1},
      {"the first failing", {}, {true, false, false}, 0, 1},
      {"the first two failing", {}, {true, true, false}, 0, 2},
      {"every one failing", {}, {true, true, true}, 0, 0},
      {"failing, or held", {false, true, false}, {true, false, true}, 0, 0},
      {"every one held", {true, true, true}, {}, 0, std::nullopt},
      {"the first passed", {}, {}, 1, 1},
      {"the free one passed", {}, {true, false, true}, 2, 0},
      {"all passed", {}, {}, 7, std::nullopt},
  };
  for (const auto& c : cases) {
    Bases bases({"http://a", "http://b", "http://c"});
    for (std::size_t i = 0; i < 3; ++i) {
      if (c.held[i]) bases.hold(i, now + 1h);
      if (c.failing[i]) bases.failingUntil(i, now + 1h);
    }
    EXPECT_EQ(bases.pick(c.passed, now), c.picked) << c.name;
  }
  Bases bases({"http://a", "http://b"});
  bases.hold(0, now + 2h);
  bases.hold(1, now + 1h);
  EXPECT_EQ(bases.unheldAt(0), now + 1h);
  EXPECT_EQ(bases.unheldAt(2), now + 2h);
  EXPECT_EQ(bases.pick(0, now + 90min), 1u);  // its pause over
  EXPECT_EQ(bases.lastAnswered(), 0u);
  bases.failingUntil(1, now + 1h);
  EXPECT_EQ(bases.failed(1), 1);
  EXPECT_EQ(bases.failed(1), 2);
  bases.answered(1);
  EXPECT_EQ(bases.lastAnswered(), 1u);
  EXPECT_FALSE(bases.failing(1, now));
  EXPECT_EQ(bases.failed(1), 1);  // counted from none again
}

}  // namespace
