// The stand-in's misbehaviour for each Fault that spoils a reply.
#ifndef BEACON_STAND_IN_FAULTS_HPP
#define BEACON_STAND_IN_FAULTS_HPP

#include "stand_in/connection.hpp"
#include "stand_in/service.hpp"
#include "stand_in/stand_in.hpp"

namespace beacon_test {

// Whether `fault` sends something other than the proper reply, and ends
// the connection after it. closeAfterReply and dropIdle do not: they only
// end connections after proper replies.
bool spoilsReply(Fault fault);

// Sends `reply` spoilt in the way of `fault` (where `fault` spoils
// replies); the connection is to end afterwards. `trickleMs` paces
// Fault::trickle. Returns when done, or when the client hangs up or the
// stand-in stops.
void misbehave(Connection& connection, Fault fault, const Reply& reply, int trickleMs);

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_FAULTS_HPP
