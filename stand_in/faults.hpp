// The stand-in's misbehaviour for each Fault that spoils a reply, and the
// stray reply of Fault::extraReply.
#ifndef BEACON_STAND_IN_FAULTS_HPP
#define BEACON_STAND_IN_FAULTS_HPP

#include <string>
#include <vector>

#include "stand_in/connection.hpp"
#include "stand_in/service.hpp"
#include "stand_in/stand_in.hpp"

namespace beacon_test {

// Whether `fault` sends something other than the proper reply, and ends
// the connection after it. closeAfterReply, dropIdle, closeSometimes and
// extraReply do not: they send proper replies, and the first three end
// connections after them.
bool spoilsReply(Fault fault);

// Sends `reply` spoilt in the way of `fault` (where `fault` spoils
// replies); the connection is to end afterwards. `trickleMs` paces
// Fault::trickle. Returns when done, or when the client hangs up or the
// stand-in stops.
void misbehave(Connection& connection, Fault fault, const Reply& reply, int trickleMs);

// A whole 200 reply, kept alive, of a record of `chain` other than the one
// in `asked`: the last, or the first when the last was asked. It is the
// same one when the chain has one record, and a 404 page with none.
std::string strayReply(const std::vector<std::string>& chain, const Reply& asked);

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_FAULTS_HPP
