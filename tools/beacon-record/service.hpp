// beacon-record: the service its commands ask, at --base, a stand-in of
// this run (--stand-in), or the host the library was built for.
#ifndef BEACON_RECORD_SERVICE_HPP
#define BEACON_RECORD_SERVICE_HPP

#include <memory>
#include <optional>

#include "arguments.hpp"
#include "beacon/client.hpp"
#include "stand_in_child.hpp"

namespace beacon_record {

class Service {
 public:
  // The stand-in's chain: eight records from 2025-12-20T16:00:00Z a minute
  // apart, or, for the commands that wait for records to come, a chain
  // that grows on the clock, a record a second.
  enum class Chain { fixed, live };

  // Starts the stand-in when --stand-in asks for one (beacon-stand-in, as
  // a child process that lasts as long as this), pointing the free queries
  // at it. Throws StandInError when it cannot be started. Make it on the
  // main thread, before any thread queries.
  explicit Service(const Options& options, Chain chain = Chain::fixed);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The stand-in of this run; null without --stand-in.
  const StandInChild* standIn() const { return standIn_.get(); }

  // A Client of the service (at the built-in host over plain HTTP without
  // --base or --stand-in), checking what it returns with `key` when given.
  // Throws std::invalid_argument for a --base that is no service address.
  // Several --base: mirrors, asked in the order given.
  Net::Beacon::Client client(std::optional<Net::Beacon::PublicKey> key = {}) const;

 private:
  Options options_;
  std::unique_ptr<StandInChild> standIn_;
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_SERVICE_HPP
