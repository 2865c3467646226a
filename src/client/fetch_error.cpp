/*
 * Builds the exceptions that end a failed or stopped call, together with what the call had
 * gathered by then. A plain fetch error holds just its kind and HTTP status; the batch, walk, stop
 * and batch-check ones move their results into one constant outcome object made with
 * `make_shared`. Their accessors return references into that object, so a reference must not
 * outlive the exception and its copies.
 */
#include <string>
#include <utility>

#include "beacon/client.hpp"
#include "beacon/queries.hpp"

namespace Net::Beacon::inline BEACON_ABI {

FetchError::FetchError(const std::string& description, Kind kind, int httpStatus)
    : std::runtime_error(description), kind_(kind), httpStatus_(httpStatus) {}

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
    case FetchError::Kind::status:
      return "status";
    case FetchError::Kind::other:
      // Leaves the switch for the return below, which also gives a value outside the enumeration a
      // text.
      break;
  }
  return "other";
}

struct detail::BatchOutcome {
  std::vector<std::optional<Record>> records;
  std::vector<BatchFailure> failed;
};

// The status is that of the first failure in the list, or 0 when the list is empty: failures with
// 503 and then 404 give 503. The base is initialised before `outcome_`, so `failed` is read here
// before it is moved from.
BatchError::BatchError(const std::string& description, Kind kind,
                       std::vector<std::optional<Record>> records,
                       std::vector<Failure> failed)
    : FetchError(description, kind, failed.empty() ? 0 : failed.front().error.httpStatus()),
      outcome_(std::make_shared<const Outcome>(Outcome{std::move(records), std::move(failed)})) {}

const std::vector<std::optional<Record>>& BatchError::records() const noexcept {
  return outcome_->records;
}

const std::vector<BatchError::Failure>& BatchError::failed() const noexcept {
  return outcome_->failed;
}

// The qualified name needs an earlier declaration, and this is the one definition, so code that
// makes an outcome or reads its members has to stand below it.
struct detail::WalkOutcome {
  std::optional<std::int64_t> reached;
  std::vector<Record> chain;
};

WalkError::WalkError(const std::string& description, Kind kind, int httpStatus,
                     std::optional<std::int64_t> reached, std::vector<Record> chain)
    : FetchError(description, kind, httpStatus),
      outcome_(std::make_shared<const detail::WalkOutcome>(
          detail::WalkOutcome{reached, std::move(chain)})) {}

std::optional<std::int64_t> WalkError::reached() const noexcept { return outcome_->reached; }
const std::vector<Record>& WalkError::chain() const noexcept { return outcome_->chain; }

struct detail::StopOutcome {
  std::vector<std::optional<Record>> records;
  std::optional<std::int64_t> reached;
  std::vector<Record> chain;
};

// Derives from `std::runtime_error` directly, so a handler for `FetchError` does not catch a stop.
Stopped::Stopped(const std::string& description, std::vector<std::optional<Record>> records,
                 std::optional<std::int64_t> reached, std::vector<Record> chain)
    : std::runtime_error(description),
      outcome_(std::make_shared<const detail::StopOutcome>(
          detail::StopOutcome{std::move(records), reached, std::move(chain)})) {}

const std::vector<std::optional<Record>>& Stopped::records() const noexcept {
  return outcome_->records;
}
std::optional<std::int64_t> Stopped::reached() const noexcept { return outcome_->reached; }
const std::vector<Record>& Stopped::chain() const noexcept { return outcome_->chain; }

struct detail::BatchCheckOutcome {
  std::vector<std::optional<Record>> records;
  std::vector<BatchFlaw> flawed;
  std::vector<BatchFailure> failed;
};

// The base gets the one flaw and time stamp the caller chose, while the full lists go into the
// outcome. Being a `CheckError`, it shows failed exchanges through `failed()` alone.
BatchCheckError::BatchCheckError(Flaw flaw, std::int64_t timeStamp, const std::string& message,
                                 std::vector<std::optional<Record>> records,
                                 std::vector<BatchFlaw> flawed, std::vector<BatchFailure> failed)
    : CheckError(flaw, timeStamp, message),
      outcome_(std::make_shared<const detail::BatchCheckOutcome>(detail::BatchCheckOutcome{
          std::move(records), std::move(flawed), std::move(failed)})) {}

const std::vector<std::optional<Record>>& BatchCheckError::records() const noexcept {
  return outcome_->records;
}
const std::vector<BatchFlaw>& BatchCheckError::flawed() const noexcept {
  return outcome_->flawed;
}
const std::vector<BatchFailure>& BatchCheckError::failed() const noexcept {
  return outcome_->failed;
}

}  // namespace Net::Beacon
