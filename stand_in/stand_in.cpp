#include "stand_in/stand_in.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "stand_in/connection.hpp"
#include "stand_in/faults.hpp"
#include "stand_in/http.hpp"
#include "stand_in/live_chain.hpp"
#include "stand_in/pacing.hpp"
#include "stand_in/server.hpp"
#include "stand_in/service.hpp"
#include "stand_in/signer.hpp"
#include "stand_in/tls_identity.hpp"

namespace beacon_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIdleTimeout = std::chrono::seconds(5);
constexpr auto kDropIdleAfter = std::chrono::milliseconds(20);
// Fault::closeSometimes closes one connection in this many after a reply,
// as drawn from a fixed seed, so that a run can be repeated.
constexpr unsigned kCloseOneIn = 20;
constexpr std::mt19937::result_type kCloseSeed = 20251221;

}  // namespace

// The settings the tests change, and the exchanges on each connection that
// follow them.
class StandIn::Impl {
 public:
  Impl(const StandInOptions& options, std::shared_ptr<const Service> chain, std::string keyPem,
       std::shared_ptr<const Signer> liveSigner = nullptr,
       std::shared_ptr<LiveChain> liveChain = nullptr)
      : made(std::move(chain)),
        publicKeyPem(std::move(keyPem)),
        tls(options.tls),
        signer(std::move(liveSigner)),
        prefix(options.pathPrefix),
        live(std::move(liveChain)),
        served(live ? nullptr : made),
        server(options.port, tls ? tlsIdentity().context : nullptr,
               [this](Connection& c) { converse(c); }) {}
  // The pacing first, lest a held reply keep its connection's thread; the
  // server, destroyed next, ends every connection.
  ~Impl() { pacing.stop(); }

  // Requests and replies on `connection` until it is to end.
  void converse(Connection& connection);
  // Whether the next request comes before the connection has been idle
  // too long.
  bool awaitNextRequest(Connection& connection);
  // The answer to `target`, and the stray reply to `asked`, from `service`,
  // or from the live chain when it is null.
  Reply answerFrom(const Service* service, std::string_view target) const;
  std::string strayFrom(const Service* service, const Reply& asked) const;

  // The chain of the options, or the one given; of a live chain, its start.
  const std::shared_ptr<const Service> made;
  const std::string publicKeyPem;  // of the key that signed it
  const bool tls;
  // The key the options gave a live chain, before the chain that signs with it.
  const std::shared_ptr<const Signer> signer;
  const std::string prefix;  // the path it lies under
  const std::shared_ptr<LiveChain> live;  // when the options ask for one
  Pacing pacing;

  mutable std::mutex mutex;
  std::optional<Reply> fixed;
  Answer answer;  // when set, answers before `served`
  // What the replies come from now, null for the live chain; each reply
  // holds its own, so that a change meanwhile frees none under it.
  std::shared_ptr<const Service> served;
  Fault fault = Fault::none;
  int trickleMs = 1500;
  Clock::time_point failUntil;   // failFor's end
  Clock::time_point staleUntil;  // staleFor's end, and its answer
  Reply stale{404, kNotFound};
  std::vector<std::string> requestLines;
  bool recording = true;
  std::size_t received = 0;
  std::mt19937 closeDraws{kCloseSeed};  // Fault::closeSometimes's, and strayReplies' delays
  std::size_t refuseEvery = 0;          // refuse's
  std::size_t refuseCount = 0;          // requests since refuse was called
  int refuseStatus = 429;
  std::string refuseRetryAfter;

  Server server;  // last: its threads use all the rest
};

void StandIn::Impl::converse(Connection& c) {
  bool strayed = false;  // Fault::extraReply's stray one sent on this connection
  for (bool first = true;; first = false) {
    if (!first && !awaitNextRequest(c)) return;
    const std::optional<Request> request = readRequest(c);
    if (!request) return;
    std::optional<Reply> reply;
    Answer answer;
    std::shared_ptr<const Service> service;
    Fault now;
    int trickle;
    bool failing;
    bool closeUnannounced = false;
    std::optional<std::string> refusal;  // the headers of a refusal, when this is one
    int strayDelay = 0;
    {
      std::lock_guard lock(mutex);
      ++received;
      if (recording) requestLines.push_back(request->line);
      const auto at = Clock::now();
      failing = at < failUntil;
      reply = at < staleUntil ? std::optional(stale) : fixed;
      answer = this->answer;
      service = served;
      now = fault;
      trickle = trickleMs;
      if (now == Fault::closeSometimes) closeUnannounced = closeDraws() % kCloseOneIn == 0;
      if (now == Fault::strayReplies && trickle > 0) {
        strayDelay = static_cast<int>(closeDraws() % static_cast<unsigned>(trickle + 1));
      }
      if (refuseEvery > 0 && ++refuseCount % refuseEvery == 0) {
        refusal = refuseRetryAfter.empty() ? "" : "Retry-After: " + refuseRetryAfter + "\r\n";
        reply = Reply{refuseStatus, "<html><body><h1>" + std::to_string(refuseStatus) +
                                        "</h1><p>Try again later.</p></body></html>"};
      }
    }
    if (failing) return;
    if (!reply && !request->target) reply = Reply{400, kNotFound};
    // The path under the prefix, which a request outside it lacks.
    std::optional<std::string_view> path;
    if (request->target) {
      path = pathOf(*request->target);
      if (!prefix.empty()) {
        path = path->starts_with(prefix) && path->substr(prefix.size()).starts_with('/')
                   ? std::optional(path->substr(prefix.size()))
                   : std::nullopt;
      }
    }
    if (!reply && !path) reply = Reply{404, kNotFound};
    if (!reply && answer) {
      std::optional<std::string> body = answer(*path);
      reply = body ? Reply{200, std::move(*body)} : Reply{404, kNotFound};
    }
    if (!reply) reply = answerFrom(service.get(), *path);
    if (!pacing.await()) return;
    if (spoilsReply(now)) {
      misbehave(c, now, *reply, trickle);
      return;
    }
    const bool close = now == Fault::closeAfterReply || request->close;
    std::string sent = response(reply->status, reply->body, close, refusal.value_or(""));
    if (now == Fault::strayReplies && !close) {
      if (!c.send(sent)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(strayDelay));
      if (!c.send(strayFrom(service.get(), *reply))) return;
      continue;
    }
    const bool stray = now == Fault::extraReply && !strayed && !close;
    // At once, in the same write, the client may read the stray one with its
    // own; later, it finds it waiting before its next request.
    if (stray && trickle == 0) sent += strayFrom(service.get(), *reply);
    if (!c.send(sent)) return;
    if (stray && trickle > 0) {
      // A plain sleep: a request the client sends meanwhile waits its turn.
      std::this_thread::sleep_for(std::chrono::milliseconds(trickle));
      if (!c.send(strayFrom(service.get(), *reply))) return;
    }
    strayed = strayed || stray;
    if (close) {
      c.endSending();
      return;
    }
    if (closeUnannounced) return;
  }
}

Reply StandIn::Impl::answerFrom(const Service* service, std::string_view target) const {
  return service ? service->answer(target) : live->answer(target);
}

std::string StandIn::Impl::strayFrom(const Service* service, const Reply& asked) const {
  return service ? strayReply(service->chain(), asked) : live->strayReply(asked);
}

bool StandIn::Impl::awaitNextRequest(Connection& c) {
  const auto idleSince = Clock::now();
  for (;;) {
    Clock::duration limit;
    {
      std::lock_guard lock(mutex);
      limit = fault == Fault::dropIdle ? Clock::duration(kDropIdleAfter)
                                       : Clock::duration(kIdleTimeout);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(idleSince + limit - Clock::now());
    if (left.count() <= 0) return false;
    // Woken when the limit may have changed; timed out to find it passed.
    if (c.awaitReadable(left) == Connection::Wait::readable) return true;
  }
}

StandIn::StandIn(std::uint16_t port, std::size_t chainLength)
    : StandIn(StandInOptions{port, chainLength, false}) {}

StandIn::StandIn(const StandInOptions& options) {
  if (options.live) {
    std::shared_ptr<const Signer> given;
    if (!options.privateKeyPem.empty()) {
      given = std::make_shared<const Signer>(options.privateKeyPem);
    }
    const Signer& signer = given ? *given : Service::signer();
    auto live = std::make_shared<LiveChain>(signer, options.chainLength, options.frequency,
                                            options.publicationDelay, options.clockAhead);
    auto start = live->start();
    impl_ = std::make_unique<Impl>(options, std::move(start), signer.publicKeyPem(),
                                   std::move(given), std::move(live));
  } else {
    impl_ = std::make_unique<Impl>(
        options,
        std::make_shared<const Service>(Service::made(options.chainLength, kFirstTimeStamp,
                                                      options.frequency, options.gapEvery)),
        Service::publicKeyPem());
  }
}

StandIn::StandIn(const StandInOptions& options, std::vector<std::string> documents,
                 std::string publicKeyPem)
    : impl_(std::make_unique<Impl>(options, std::make_shared<const Service>(std::move(documents)),
                                   std::move(publicKeyPem))) {}

StandIn::~StandIn() = default;

std::uint16_t StandIn::port() const { return impl_->server.port(); }

std::string StandIn::proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string StandIn::baseUrl() const {
  return (impl_->tls ? "https" : "http") + std::string("://127.0.0.1:") +
         std::to_string(port()) + impl_->prefix;
}

const std::string& StandIn::caFile() const { return tlsIdentity().caFile; }

const std::string& StandIn::publicKeyPem() const { return impl_->publicKeyPem; }

const std::vector<std::string>& StandIn::chain() const { return impl_->made->chain(); }

std::int64_t StandIn::timeStamp(std::size_t index) const {
  return impl_->made->timeStamps().at(index).value();
}

std::vector<std::string> StandIn::chainNow() const {
  return impl_->live ? impl_->live->documents() : impl_->made->chain();
}

void StandIn::failFor(std::chrono::milliseconds duration) {
  const auto until = Clock::now() + duration;
  std::lock_guard lock(impl_->mutex);
  impl_->failUntil = until;
}

void StandIn::staleFor(std::chrono::milliseconds duration) {
  const auto until = Clock::now() + duration;
  std::shared_ptr<const Service> service;
  {
    std::lock_guard lock(impl_->mutex);
    service = impl_->served;
  }
  // Not under our lock: the live chain takes its own.
  std::optional<std::string> newest;
  if (!service) {
    newest = impl_->live->newest();
  } else if (!service->chain().empty()) {
    newest = service->chain().back();
  }
  Reply stale = newest ? Reply{200, std::move(*newest)} : Reply{404, kNotFound};
  std::lock_guard lock(impl_->mutex);
  impl_->stale = std::move(stale);
  impl_->staleUntil = until;
}

void StandIn::skipNext(std::chrono::milliseconds late) {
  if (!impl_->live) throw std::logic_error("skipNext: the stand-in's chain is not live");
  impl_->live->skipNext(late);
}

void StandIn::serve(int status, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->fixed = Reply{status, std::move(body)};
}

void StandIn::serveRecords(std::vector<std::string> documents) {
  auto service = std::make_shared<const Service>(std::move(documents));
  std::lock_guard lock(impl_->mutex);
  impl_->fixed.reset();
  impl_->answer = nullptr;
  impl_->served = std::move(service);
}

void StandIn::serveBy(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fixed.reset();
  impl_->answer = std::move(answer);
}

void StandIn::serveChain() {
  std::lock_guard lock(impl_->mutex);
  impl_->fixed.reset();
  impl_->answer = nullptr;
  impl_->served = impl_->live ? nullptr : impl_->made;
}

void StandIn::refuse(std::size_t every, int status, std::string retryAfter) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuseEvery = every;
  impl_->refuseCount = 0;
  impl_->refuseStatus = status;
  impl_->refuseRetryAfter = std::move(retryAfter);
}

void StandIn::inject(Fault fault, int trickleMs) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = fault;
    impl_->trickleMs = trickleMs;
  }
  impl_->server.wakeAll();  // the idle time-out may have changed
}

void StandIn::delayReplies(int ms) { impl_->pacing.delay(ms); }

void StandIn::holdReplies(std::size_t together) { impl_->pacing.hold(together); }

std::size_t StandIn::holdsGivenUp() const { return impl_->pacing.holdsGivenUp(); }

std::vector<std::string> StandIn::requestLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requestLines;
}

void StandIn::recordRequestLines(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
}

std::size_t StandIn::requestsReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::size_t StandIn::connectionsAccepted() const { return impl_->server.accepted(); }

std::size_t StandIn::connectionsOpen() const { return impl_->server.open(); }

std::size_t StandIn::mostConnectionsAtOnce() const { return impl_->server.mostOpenAtOnce(); }

void StandIn::resetMostConnectionsAtOnce() { impl_->server.resetMostOpenAtOnce(); }

void useProxy(const std::string& proxyUrl) {
  ::setenv("http_proxy", proxyUrl.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
}

void useProxy(const StandIn& standIn) { useProxy(standIn.proxyUrl()); }

void useNoProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

}  // namespace beacon_test
