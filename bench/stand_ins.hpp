// The local stand-ins the query benchmarks ask, alive until exit like their
// users.
#ifndef BEACON_BENCH_STAND_INS_HPP
#define BEACON_BENCH_STAND_INS_HPP

#include <cstddef>

#include "stand_in/stand_in.hpp"

namespace beacon_bench {

// Answers at once. The free functions reach it through the proxy; a Client
// goes straight to the address it is given.
beacon_test::StandIn& fastStandIn();

// Waits 5 ms before each reply, like a service across a network.
beacon_test::StandIn& slowStandIn();

// A day of records a minute apart (1440), one missing after every
// `gapEvery` (0: none), each reply 20 ms late like a distant service. Its
// records take a few seconds to sign: made at the first call.
inline constexpr std::size_t kDayOfRecords = 1440;
beacon_test::StandIn& dayStandIn(std::size_t gapEvery);

}  // namespace beacon_bench

#endif  // BEACON_BENCH_STAND_INS_HPP
