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
  clientOptions.userAgent = options_.userAgent.value_or("beacon-record/" BEACON_VERSION_STRING);
  if (options_.timeout) clientOptions.deadline = *options_.timeout;
  if (options_.connectTimeout) clientOptions.connectTimeout = *options_.connectTimeout;
  if (options_.retries) clientOptions.retries = *options_.retries;
  clientOptions.proxy = options_.proxy.value_or("");
  clientOptions.key = std::move(key);
  // several bases: the Client over all of options_.base takes them here.
  const std::string base = !options_.base.empty() ? options_.base.front()
                           : standIn_             ? standIn_->baseUrl()
                                                  : std::string("http://" BEACON_RECORD_HOST);
  return Net::Beacon::Client(base, std::move(clientOptions));
}

}  // namespace beacon_record
