#include "service.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

namespace {

std::string milliseconds(std::chrono::milliseconds pause) {
  return std::to_string(pause.count()) + " ms";
}

// -v: one line on standard error for each thing the Client did, written
// whole at once, from whichever thread did it.
void tellOf(const Net::Beacon::Event& e) {
  using Kind = Net::Beacon::Event::Kind;
  const std::string where = std::string(e.base) + std::string(e.path);
  std::string line;
  switch (e.kind) {
    case Kind::exchange: {
      char took[32];
      std::snprintf(took, sizeof took, "%.1f ms", static_cast<double>(e.elapsed.count()) / 1000.0);
      std::string_view what = e.description;
      if (what.starts_with("beacon: ")) what.remove_prefix(8);  // the tool's name says it
      line = "GET " + where + ": " +
             (e.failure ? std::string("failed (") + std::string(kindName(*e.failure)) +
                              "): " + std::string(what)
                        : "status " + std::to_string(e.httpStatus)) +
             ", " + took;
      break;
    }
    case Kind::retry:
      line = "asking " + std::string(e.base) + " again in " + milliseconds(e.pause) +
             " (attempt " + std::to_string(e.attempt) + ")";
      break;
    case Kind::hold:
      line = std::string(e.base) + " asked for a pause of " + milliseconds(e.pause) +
             " (Retry-After)";
      break;
    case Kind::catchUp:
      line = "catching up: the records from " + stampWithUtc(e.from) + " to " + stampWithUtc(e.to);
      break;
    case Kind::stale:
      line = "a stale answer: the record stamped " + stampWithUtc(e.from) + ", not after " +
             stampWithUtc(e.to) + "; asking again";
      break;
    case Kind::clock:
      line = "the service's time is " + milliseconds(e.ahead) + " ahead of this machine's clock";
      break;
  }
  writeErr("beacon-record: " + line);
}

}  // namespace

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
  if (options_.verbose) clientOptions.onEvent = tellOf;
  if (!options_.bases.empty()) return Net::Beacon::Client(options_.bases, std::move(clientOptions));
  const std::string base =
      standIn_ ? standIn_->base() : std::string("http://" BEACON_RECORD_HOST);
  return Net::Beacon::Client(base, std::move(clientOptions));
}

}  // namespace beacon_record
