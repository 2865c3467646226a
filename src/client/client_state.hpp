// What a Client holds: its address, options and channels, and the ways its
// calls ask the service with them.
#ifndef BEACON_CLIENT_CLIENT_STATE_HPP
#define BEACON_CLIENT_CLIENT_STATE_HPP

#include <chrono>
#include <cstddef>
#include <exception>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "beacon/archive.hpp"
#include "beacon/client.hpp"
#include "client/base_address.hpp"
#include "client/chain_walk.hpp"
#include "client/channel_pool.hpp"
#include "client/checking.hpp"
#include "client/http/exchange.hpp"
#include "client/http/loop.hpp"
#include "client/options.hpp"
#include "client/paths.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace detail {

// The outcome of many exchanges at once.
struct FetchedRecords {
  // In the order asked: absent where the exchange failed or the reply is
  // no record document.
  std::vector<std::optional<Record>> records;
  std::vector<Failure> failed;  // by index, in the order asked
  bool stopped = false;         // a stop ended it
  // With a key and judging asked for: each record's verdict (none where
  // absent), in the order asked.
  std::vector<Flaw> flaws;
  // The indexes of the stamps not asked, the batch having stopped first.
  std::vector<std::size_t> unasked;
};

}  // namespace detail

struct Client::State {
  State(std::vector<std::string> texts, const char* protocols, ClientOptions&& options)
      : bases(std::move(texts)),
        report(std::move(options.onEvent)),
        service{bases, report},
        transport(detail::transportOf(protocols, options)),
        maxConnections(static_cast<std::size_t>(options.maxConnections)),
        threads(static_cast<std::size_t>(options.threads)),
        retry{options.retries, options.retryPause, options.maxRetryAfter},
        key(std::move(options.key)),
        pool(transport, maxConnections) {
    if (!options.archive.empty()) archive.emplace(options.archive);
  }
  State(const State&) = delete;  // `service` points at `bases`
  State& operator=(const State&) = delete;

  // In order, each with its pauses (the service's `Retry-After` among
  // them), for every call.
  detail::Bases bases;
  detail::Reporter report;  // the hook
  detail::Service service;
  detail::Transport transport;
  std::size_t maxConnections;
  std::size_t threads;  // as asked: 0 for the library's choice
  detail::RetryPolicy retry;
  std::optional<PublicKey> key;  // for a checking Client
  detail::ChannelPool pool;
  // Read through when given; one use at a time, whatever the threads.
  std::optional<Archive> archive;
  std::mutex archiveMutex;

  // The archive's record stamped `timeStamp`, if it has one.
  std::optional<Record> archived(std::int64_t timeStamp);
  // Whether a checking Client may trust the archived record stamped
  // `timeStamp` without checking it: it lies at or under the archive's
  // checkpoint for the Client's key.
  bool trusted(std::int64_t timeStamp);
  // Adds records to the archive, each on its own, or as a walk found them
  // after the record stamped `after`.
  void store(std::span<const Record> records);
  void storeChain(std::span<const Record> records, std::optional<std::int64_t> after);
  // The queries of a walk, answered from the archive where it can.
  detail::ChainQueries throughArchive(detail::ChainQueries queries);

  // How many loops, each on its own thread, run a batch of `size`
  // exchanges over `channels`: one for every 4 channels unless asked
  // otherwise, never more than there are channels, and none for under 16
  // exchanges.
  std::size_t loopsFor(std::size_t size, std::size_t channels) const;

  // An answer, and whether it fits the question: one that does not is
  // taken for a stray reply, its connection closed and the question asked
  // again on a new one, once; this is the second answer then.
  struct Answer {
    std::optional<Record> record;
    bool fits = true;
  };
  using Fit = std::function<bool(const Record&)>;
  // One question (the path after the base), unchecked (an empty `fit`
  // takes any answer), of the bases `service` allows; `detail::Stopped`
  // once `stop` is requested. `fresh` asks on a new connection, whose
  // first reply cannot be a stray one.
  Answer ask(const std::string& path, const Fit& fit, const std::stop_token& stop,
             bool fresh = false, const detail::Service* of = nullptr);
  Answer ask(std::string_view path, std::int64_t timeStamp, detail::Question question,
             const std::stop_token& stop, bool fresh = false) {
    return ask(detail::pathOf(path, timeStamp),
               [question, timeStamp](const Record& r) {
                 return detail::fits(r, question, timeStamp);
               },
               stop, fresh);
  }
  std::optional<Record> askLast(const std::stop_token& stop) {
    return ask(std::string(detail::kLastPath), {}, stop).record;
  }
  // The newest record of all the bases: each not paused is asked, and the
  // latest stamp wins, so that a mirror that lags cannot make the newest
  // older. Throws the last failure when none answered.
  std::optional<Record> askNewest(const std::stop_token& stop);

  // A query of the public kind: the answer to `question` about
  // `timeStamp`, which must fit it, and, for a checking Client, check out;
  // raises otherwise. Public `Stopped` once `stop` is requested.
  std::optional<Record> answer(std::string_view path, std::int64_t timeStamp,
                               detail::Question question, const std::stop_token& stop);

  // `record`, an answer to `question` about `timeStamp`, once a checking
  // Client has found it sound; throws CheckError otherwise.
  std::optional<Record> vouchedFor(std::optional<Record> record, detail::Question question,
                                   std::int64_t timeStamp) const;

  // The records at `timeStamps` (the current path), as many at once as
  // the channels it can hold now allow, over as many loops as `loopsFor`
  // says. Failed exchanges are in the result, and an answer that does not
  // fit after it was asked again is a failure of kind `protocol` (unchecked,
  // or when not judging) or a record judged `Flaw::notAsked`. A stop ends
  // it with `stopped` set and what had arrived; anything else thrown
  // (`std::bad_alloc`) propagates once every loop has ended.
  // With `judge`, a checking Client also gives each record's verdict.
  detail::FetchedRecords fetchMany(std::span<const std::int64_t> timeStamps,
                                   bool judge = false, std::stop_token stop = {});
  // `fetchMany`, but the records the archive holds are taken from it
  // (checked, when judging, unless trusted), and those fetched that fit
  // (and check out, when judging) are added to it.
  detail::FetchedRecords fetchThrough(std::span<const std::int64_t> timeStamps, bool judge,
                                      const std::stop_token& stop);

  // The queries of getChain's walk, over these channels, as sent: a
  // prediction whose exchange failed is absent, like one that did not hold.
  // Each throws `detail::Stopped` once `stop` is requested. A first record
  // that does not fit raises as the queries do, or, without
  // `raiseMisfits` (for a watch, which meets it as a stale answer), is
  // none.
  detail::ChainQueries chainQueries(std::stop_token stop = {}, bool raiseMisfits = true);

  // waitForRecord, but for what the hook throws (as `HookThrew`).
  std::optional<Record> waitUntilCome(std::int64_t timeStamp, std::chrono::seconds patience,
                                      const std::stop_token& stop);

  // getChain's walk, over these channels; `WalkError` or `Stopped`
  // (public) say how far it got.
  WalkEnd walkChain(std::int64_t from, std::int64_t to, const detail::ChainSink& sink,
                    const std::stop_token& stop);
};

namespace detail {

// What a reply says: its record, or none for a 404 or a 2xx without one;
// `FetchError` of kind `status` for any other status without a record.
std::optional<Record> recordOf(Reply&& reply);

// What `call` returns; what the Client's hook threw instead, as it was
// thrown.
template <class Call>
decltype(auto) unlessHookThrew(Call&& call) {
  try {
    return call();
  } catch (const HookThrew& threw) {
    std::rethrow_exception(threw.error);
  }
}

// The public error for a call stopped with what it had.
[[noreturn]] void raiseStopped(std::string_view call,
                               std::vector<std::optional<Record>> records = {},
                               std::optional<std::int64_t> reached = std::nullopt,
                               std::vector<Record> chain = {});

}  // namespace detail

}  // namespace Net::Beacon

#endif  // BEACON_CLIENT_CLIENT_STATE_HPP
