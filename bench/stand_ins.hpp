// The local stand-ins the query benchmarks ask, alive until exit like their
// users.
#ifndef BEACON_BENCH_STAND_INS_HPP
#define BEACON_BENCH_STAND_INS_HPP

#include "stand_in/stand_in.hpp"

namespace beacon_bench {

// Answers at once. The free functions reach it through the proxy; a Client
// goes straight to the address it is given.
beacon_test::StandIn& fastStandIn();

// Waits 5 ms before each reply, like a service across a network.
beacon_test::StandIn& slowStandIn();

}  // namespace beacon_bench

#endif  // BEACON_BENCH_STAND_INS_HPP
