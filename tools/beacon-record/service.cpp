#include "service.hpp"

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace beacon_record {

Service::Service(const Options& options, Chain chain) : options_(options) {
  if (options_.standIn) {
    // Its default chain is the fixed one; a live one grows a record a second.
    std::vector<std::string> arguments;
    if (chain == Chain::live) arguments = {"--live", "--frequency", "1"};
    standIn_ = std::make_unique<StandInChild>(arguments);
    // libcurl reads the proxy variable; the environment is not thread-safe
    // to change, hence before any query.
    ::setenv("http_proxy", standIn_->proxyUrl().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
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
  if (!options_.bases.empty()) return Net::Beacon::Client(options_.bases, std::move(clientOptions));
  const std::string base =
      standIn_ ? standIn_->base() : std::string("http://" BEACON_RECORD_HOST);
  return Net::Beacon::Client(base, std::move(clientOptions));
}

}  // namespace beacon_record
