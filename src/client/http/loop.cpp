#include "client/http/loop.hpp"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <system_error>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

using Clock = Channel::Clock;
using Kind = FetchError::Kind;

bool triedAgain(Kind kind) { return kind == Kind::connect || kind == Kind::timeout; }

// The pause a 429 or 503 names, if it names one.
std::optional<std::chrono::seconds> heldFor(const FetchError& e, const Exchange& exchange) {
  if (e.kind() != Kind::status || (e.httpStatus() != 429 && e.httpStatus() != 503)) {
    return std::nullopt;
  }
  return exchange.retryAfter();
}

// The pause before try `attempt` + 1 again: doubled each time, with random
// jitter of up to half of it, so that many clients failing at once do not
// come back in step; never over a day, so that no doubling overflows.
Clock::duration pauseBefore(const RetryPolicy& retry, int attempt) {
  thread_local std::minstd_rand random{std::random_device{}()};
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24);
  std::chrono::milliseconds pause = std::min(retry.pause, kLongest);
  for (int i = 0; i < attempt && pause < kLongest; ++i) pause = std::min(pause * 2, kLongest);
  std::uniform_int_distribution<std::int64_t> jitter(0, pause.count() / 2);
  return pause + std::chrono::milliseconds(jitter(random));
}

// What libcurl is told of a ready socket. An error or a hang-up is handed on
// as readable, as libcurl's own loop does: flagged as an error, libcurl fails
// the transfer instead of connecting again.
int readiness(const pollfd& p) {
  int flags = 0;
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) flags |= CURL_CSELECT_IN;
  if (p.revents & POLLOUT) flags |= CURL_CSELECT_OUT;
  if (p.revents & (POLLERR | POLLHUP) && p.events & POLLOUT) flags |= CURL_CSELECT_OUT;
  if (p.revents & POLLNVAL) flags |= CURL_CSELECT_ERR;
  return flags;
}

// One channel's place in a run.
struct Place {
  Channel* channel;
  std::size_t index = 0;
  int attempt = 0;
  std::optional<Clock::time_point> retryAt{};  // waiting to try again
  bool refitted = false;  // asked again on a new connection after a misfit
  // While waiting: the failure to report should the batch stop first. Not
  // an optional, whose templates over an exported class would be exported.
  FetchError lastError{""};
};

class Run {
 public:
  Run(std::span<Channel* const> channels, Batch& batch, const RetryPolicy& retry,
      const OnReply& onReply)
      : batch_(batch), retry_(retry), onReply_(onReply) {
    places_.reserve(channels.size());
    for (Channel* c : channels) places_.push_back(Place{c});
  }
  // Whatever ends the run, no transfer stays under way.
  ~Run() {
    for (Place& p : places_) p.channel->cancel();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  std::vector<Failure> go() {
    for (;;) {
      if (batch_.cancelled()) throw Stopped{};
      startWhatCan();
      // Finished transfers leave first, so that their places are filled
      // before any wait: a wait with a place empty runs the batch narrower.
      if (fireTimers()) continue;
      if (!anyPending()) break;
      wait();
    }
    return std::move(failures_);
  }

 private:
  void startWhatCan() {
    const Clock::time_point now = Clock::now();
    // While the service has asked for a pause, nothing starts.
    const bool held = heldUntil() > now;
    for (Place& p : places_) {
      if (p.channel->busy()) continue;
      if (p.retryAt) {
        if (batch_.stopped()) {
          failures_.push_back({p.index, p.lastError});
          p.retryAt.reset();
        } else if (*p.retryAt <= now && !held) {
          p.retryAt.reset();
          start(p);
        }
        continue;
      }
      if (!more_ || held) continue;
      const std::optional<std::size_t> next = batch_.take();
      if (!next) {
        more_ = false;
        continue;
      }
      p.index = *next;
      p.attempt = 0;
      p.refitted = false;
      start(p);
    }
  }

  // A failure of libcurl's multi interface is that exchange's failure; it
  // stops the batch, since the next would most likely fail alike.
  void start(Place& p) {
    try {
      p.channel->start(batch_.urls()[p.index]);
    } catch (const FetchError& e) {
      fail(p, e);
    }
  }

  void act(Place& p, curl_socket_t socket, int flags) {
    try {
      p.channel->act(socket, flags);
    } catch (const FetchError& e) {
      p.channel->cancel();
      fail(p, e);
    }
  }

  void fail(Place& p, const FetchError& e) {
    failures_.push_back({p.index, e});
    batch_.stop();
  }

  // Whether URLs are left to take once the service's pause is over.
  bool moreLeft() const noexcept {
    return more_ && !batch_.stopped() && batch_.taken() < batch_.urls().size();
  }

  bool anyPending() const {
    // URLs left while the service's pause lasts are pending too.
    if (moreLeft() && heldUntil() > Clock::now()) return true;
    return std::any_of(places_.begin(), places_.end(), [](const Place& p) {
      return p.channel->busy() || p.retryAt.has_value();
    });
  }

  // Acts on the timers that are due; whether a transfer ended.
  bool fireTimers() {
    const Clock::time_point now = Clock::now();
    bool ended = false;
    for (Place& p : places_) {
      if (!p.channel->busy()) continue;
      const auto timer = p.channel->timer();
      if (timer && *timer <= now) {
        act(p, CURL_SOCKET_TIMEOUT, 0);
        ended |= collect(p);
      }
    }
    return ended;
  }

  void wait() {
    // Until the nearest timer or retry, and a second at most, so that a
    // missed wish costs no more; a tenth of one when a stop may come, so
    // that it is heeded soon.
    const Clock::duration longest = batch_.cancellable()
                                        ? Clock::duration(std::chrono::milliseconds(100))
                                        : Clock::duration(std::chrono::seconds(1));
    Clock::time_point until = Clock::now() + longest;
    fds_.clear();
    owners_.clear();
    if (const Clock::time_point held = heldUntil(); moreLeft() && held > Clock::now()) {
      until = std::min(until, held);
    }
    for (Place& p : places_) {
      if (p.retryAt) until = std::min(until, std::max(*p.retryAt, heldUntil()));
      if (!p.channel->busy()) continue;
      if (const auto timer = p.channel->timer()) until = std::min(until, *timer);
      const std::size_t before = fds_.size();
      p.channel->watch(fds_);
      owners_.insert(owners_.end(), fds_.size() - before, &p);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    const int ready = ::poll(fds_.data(), fds_.size(), ms);
    if (ready < 0 && errno != EINTR) {
      if (errno == ENOMEM) throw std::bad_alloc();
      // The failure of every exchange under way.
      const FetchError e("beacon: waiting for the connections failed: " +
                         std::system_category().message(errno));
      for (Place& p : places_) {
        if (!p.channel->busy()) continue;
        p.channel->cancel();
        fail(p, e);
      }
      return;
    }
    if (ready <= 0) return;
    // Acting changes the channels' lists of sockets: what is ready is
    // noted first.
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i].revents == 0) continue;
      Place& p = *owners_[i];
      if (!p.channel->busy()) continue;  // ended by an earlier socket of its own
      act(p, fds_[i].fd, readiness(fds_[i]));
      collect(p);
    }
  }

  Clock::time_point heldUntil() const noexcept {
    return retry_.hold ? retry_.hold->until() : Clock::time_point::min();
  }

  // Takes the outcome of the place's transfer if it has ended; whether it
  // had.
  bool collect(Place& p) {
    const std::optional<CURLcode> code = p.channel->result();
    if (!code) return false;
    Exchange& exchange = p.channel->exchange();
    try {
      Reply reply{0, exchange.finish(*code)};
      reply.status = exchange.status();
      const bool fits = onReply_(p.index, std::move(reply), p.refitted);
      batch_.noteTaken();
      if (!fits) {
        // A reply that answers another question: the connection cannot be
        // trusted for the next one either.
        p.channel->renew();
        if (!p.refitted) {
          p.refitted = true;
          p.retryAt = Clock::now();
          p.lastError = FetchError(
              "beacon: the answer did not fit the question, and the batch stopped before it "
              "was asked again",
              Kind::protocol);
        }
      }
    } catch (const FetchError& e) {
      const std::optional<std::chrono::seconds> hold = heldFor(e, exchange);
      const bool again =
          e.kind() == Kind::status
              ? statusTriedAgain(e.httpStatus()) && (!hold || *hold <= retry_.longestHold)
              : triedAgain(e.kind()) && !exchange.replied();
      const Clock::time_point now = Clock::now();
      // The pause the service asked for holds every call, tried again or not.
      if (hold && *hold <= retry_.longestHold && retry_.hold) retry_.hold->extend(now + *hold);
      if (again && p.attempt < retry_.times && !batch_.stopped()) {
        if (hold) {
          p.retryAt = now + *hold;
        } else {
          p.retryAt = now + pauseBefore(retry_, p.attempt);
        }
        p.lastError = e;
        ++p.attempt;
      } else {
        failures_.push_back({p.index, e});
        if (stopsBatches(e.kind())) batch_.stop();
        if (e.kind() == Kind::status && batch_.noteRefused()) batch_.stop();
      }
    }
    return true;
  }

  Batch& batch_;
  const RetryPolicy& retry_;
  const OnReply& onReply_;
  std::vector<Place> places_;
  std::vector<Failure> failures_;
  std::vector<pollfd> fds_;
  std::vector<Place*> owners_;
  bool more_ = true;
};

}  // namespace

bool stopsBatches(FetchError::Kind kind) noexcept {
  return kind == Kind::connect || kind == Kind::timeout || kind == Kind::tls;
}

std::optional<std::size_t> Batch::take() noexcept {
  if (stopped()) return std::nullopt;
  const std::size_t next = next_.fetch_add(1, std::memory_order_relaxed);
  if (next >= urls_.size()) return std::nullopt;
  return next;
}

std::size_t Batch::taken() const noexcept {
  return std::min(next_.load(std::memory_order_relaxed), urls_.size());
}

bool statusTriedAgain(long status) noexcept {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

void Hold::extend(Clock::time_point moment) noexcept {
  const Clock::rep wanted = moment.time_since_epoch().count();
  Clock::rep now = until_.load(std::memory_order_relaxed);
  while (now < wanted &&
         !until_.compare_exchange_weak(now, wanted, std::memory_order_acq_rel)) {
  }
}

bool Batch::noteRefused() noexcept {
  return refusals_.fetch_add(1, std::memory_order_relaxed) + 1 >= kRefusalsThatStop;
}

std::vector<Failure> runBatch(std::span<Channel* const> channels, Batch& batch,
                              const RetryPolicy& retry, const OnReply& onReply) {
  return Run(channels, batch, retry, onReply).go();
}

void fetchOne(Channel& channel, const std::string& url, const RetryPolicy& retry,
              const std::stop_token& stop, const OnReply& onReply) {
  Batch one{std::span(&url, 1), stop};
  Channel* const channels[] = {&channel};
  auto failures = runBatch(channels, one, retry, onReply);
  if (!failures.empty()) throw std::move(failures.front().error);
}

}  // namespace Net::Beacon::detail
