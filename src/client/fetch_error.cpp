/*
 * Builds the exceptions for failed fetches and turns their kind into a stable word. A BatchError
 * holds its records and failures in one shared constant object, so copies of the exception share
 * them instead of duplicating the vectors, and the references its accessors return stay valid
 * while any copy lives.
 */
#include <string>
#include <utility>

#include "beacon/client.hpp"
#include "beacon/queries.hpp"

namespace Net::Beacon {

FetchError::FetchError(const std::string& description, Kind kind)
    : std::runtime_error(description), kind_(kind) {}

std::string_view kindName(FetchError::Kind kind) noexcept {
  switch (kind) {
    case FetchError::Kind::connect:
      return "connect";
    case FetchError::Kind::timeout:
      return "timeout";
    case FetchError::Kind::tls:
      return "tls";
    case FetchError::Kind::tooLarge:
      return "tooLarge";
    case FetchError::Kind::protocol:
      return "protocol";
    case FetchError::Kind::other:
      // Leaves the switch for the return below, which also serves a value outside the enumerators.
      break;
  }
  return "other";
}

struct detail::BatchOutcome {
  std::vector<std::optional<Record>> records;
  std::vector<BatchFailure> failed;
};

BatchError::BatchError(const std::string& description, Kind kind,
                       std::vector<std::optional<Record>> records,
                       std::vector<Failure> failed)
    : FetchError(description, kind),
      outcome_(std::make_shared<const Outcome>(Outcome{std::move(records), std::move(failed)})) {}

const std::vector<std::optional<Record>>& BatchError::records() const noexcept {
  return outcome_->records;
}

const std::vector<BatchError::Failure>& BatchError::failed() const noexcept {
  return outcome_->failed;
}

}  // namespace Net::Beacon
