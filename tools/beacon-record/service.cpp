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
  clientOptions.key = std::move(key);
  if (!options_.bases.empty()) return Net::Beacon::Client(options_.bases, std::move(clientOptions));
  const std::string base =
      standIn_ ? standIn_->baseUrl() : std::string("http://" BEACON_RECORD_HOST);
  return Net::Beacon::Client(base, std::move(clientOptions));
}

}  // namespace beacon_record
