// Client::waitForRecord: ask, sleep until the record is due, then ask again
// after pauses that grow, until it comes or patience runs out.
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "beacon/client.hpp"
#include "client/checking.hpp"
#include "client/client_state.hpp"
#include "client/http/loop.hpp"
#include "client/pauses.hpp"
#include "client/paths.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::optional<Record> Client::waitForRecord(std::int64_t timeStamp,
                                            std::chrono::seconds patience,
                                            std::stop_token stop) const {
  return detail::unlessHookThrew([&] { return state_->waitUntilCome(timeStamp, patience, stop); });
}

std::optional<Record> Client::State::waitUntilCome(std::int64_t timeStamp,
                                                   std::chrono::seconds patience,
                                                   const std::stop_token& stop) {
  using namespace std::chrono_literals;
  const std::int64_t due = detail::millisOf(timeStamp);
  const std::int64_t patienceMillis = detail::millisOf(std::max<std::int64_t>(patience.count(), 0));
  const std::int64_t deadline = detail::saturatedAdd(due, patienceMillis);
  detail::Backoff backoff(1s, 30s);
  std::exception_ptr failure;            // of the last exchange, should it have failed
  std::optional<std::int64_t> lastReply;  // when the last one that had a reply began
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    const std::int64_t asked = detail::millisNow();
    try {
      // Another record (a stale answer) is not the one asked for: it is
      // met as none, by a checking Client too; the one asked for is
      // checked.
      Answer answer = ask(detail::kCurrentPath, timeStamp, detail::Question::current, stop);
      if (answer.record && answer.fits && detail::stampOf(*answer.record) == timeStamp) {
        return vouchedFor(std::move(answer.record), detail::Question::current, timeStamp);
      }
      lastReply = asked;
      failure = nullptr;
    } catch (const FetchError&) {
      failure = std::current_exception();
    } catch (const detail::Stopped&) {
      return std::nullopt;
    }
    const std::int64_t now = detail::millisNow();
    if (now >= deadline) {
      // The last patience ends where the last exchange began, however long
      // it then took to fail.
      if (failure && (!lastReply || *lastReply < detail::saturatedSub(asked, patienceMillis))) {
        std::rethrow_exception(failure);
      }
      return std::nullopt;
    }
    const std::int64_t wake = now < due ? due : detail::saturatedAdd(now, backoff.take());
    if (!detail::sleepUntil(std::min(wake, deadline), stop)) return std::nullopt;
  }
}

}  // namespace Net::Beacon
