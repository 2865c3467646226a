#include "service.hpp"

#include <utility>

namespace beacon_record {

Service::Service(const Options& options, Chain chain) : options_(options) {
  if (options_.standIn) {
    beacon_test::StandInOptions standInOptions;
    if (chain == Chain::live) {
      standInOptions.live = true;
      standInOptions.frequency = 1;
    }
    standIn_ = std::make_unique<beacon_test::StandIn>(standInOptions);
    beacon_test::useProxy(*standIn_);
  }
}

Service::~Service() = default;

Net::Beacon::Client Service::client(std::optional<Net::Beacon::PublicKey> key) const {
  Net::Beacon::ClientOptions clientOptions;
  clientOptions.caFile = options_.caFile.value_or("");
  // Operators ask clients to say what they are.
  clientOptions.userAgent = "beacon-record/" BEACON_VERSION_STRING;
  clientOptions.key = std::move(key);
  const std::string base = options_.base    ? *options_.base
                           : standIn_       ? standIn_->baseUrl()
                                            : std::string("http://" BEACON_RECORD_HOST);
  return Net::Beacon::Client(base, std::move(clientOptions));
}

}  // namespace beacon_record
