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

// Whether a failure of this kind sends the exchange to the next base.
bool failsOver(const FetchError& e, const Exchange& exchange) {
  return e.kind() == Kind::status || e.kind() == Kind::tls ||
         (triedAgain(e.kind()) && !exchange.replied());
}

// How long a base that failed `failures` times in a row is asked after the
// others: as a retry would pause, a minute at most.
Clock::duration failingFor(const RetryPolicy& retry, int failures) {
  return std::min<Clock::duration>(pauseBefore(retry, failures - 1), std::chrono::minutes(1));
}

std::chrono::milliseconds inMillis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

// One channel's place in a run.
struct Place {
  Channel* channel;
  std::size_t index = 0;
  int attempt = 0;
  std::size_t base = 0;           // the one asked last
  Bases::Mask passed = 0;         // the bases this round has asked
  bool saidNone = false;          // one of them has no record
  bool sameBase = false;          // to be asked again of `base`
  std::optional<Clock::time_point> retryAt{};  // waiting to ask again
  bool refitted = false;  // asked again on a new connection after a misfit
  Clock::time_point startedAt{};
  // While waiting: the failure to report should the batch stop first. Not
  // an optional, whose templates over an exported class would be exported.
  FetchError lastError{""};
};

class Run {
 public:
  Run(std::span<Channel* const> channels, Batch& batch, const Service& service,
      const RetryPolicy& retry, const OnReply& onReply)
      : batch_(batch), bases_(service.bases), report_(service.report), retry_(retry),
        onReply_(onReply), barred_(~service.only) {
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
    for (Place& p : places_) {
      if (p.channel->busy()) continue;
      if (p.retryAt) {
        if (batch_.stopped()) {
          // A base had no record: that is the answer, the others unasked.
          if (!p.saidNone) failures_.push_back({p.index, p.lastError});
          p.retryAt.reset();
        } else if (*p.retryAt <= now) {
          restart(p, now);
        }
        continue;
      }
      // While the service has asked for a pause at every base, nothing
      // starts.
      if (!more_ || !bases_.pick(barred_, now)) continue;
      const std::optional<std::size_t> next = batch_.take();
      if (!next) {
        more_ = false;
        continue;
      }
      p.index = *next;
      p.attempt = 0;
      p.refitted = false;
      p.passed = barred_;
      p.saidNone = false;
      p.sameBase = false;
      restart(p, now);
    }
  }

  // Asks the place's question now of the base it is due at, or waits for
  // that base's pause.
  void restart(Place& p, Clock::time_point now) {
    std::optional<std::size_t> base;
    if (p.sameBase) {
      if (bases_.pick(~(Bases::Mask{1} << p.base), now)) base = p.base;
    } else {
      base = bases_.pick(p.passed, now);
    }
    if (!base) {
      p.retryAt = bases_.unheldAt(p.sameBase ? ~(Bases::Mask{1} << p.base) : p.passed);
      return;
    }
    p.retryAt.reset();
    p.sameBase = false;
    p.base = *base;
    p.startedAt = now;
    start(p);
  }

  // A failure of libcurl's multi interface is that exchange's failure; it
  // stops the batch, since the next would most likely fail alike.
  void start(Place& p) {
    try {
      p.channel->start(bases_.text(p.base), batch_.paths()[p.index]);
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
    tellEnd(p, 0, &e);
  }

  // Whether paths are left to take once the service's pause is over.
  bool moreLeft() const noexcept {
    return more_ && !batch_.stopped() && batch_.taken() < batch_.paths().size();
  }

  bool anyPending() const {
    // Paths left while the service's pause lasts are pending too.
    if (moreLeft() && !bases_.pick(barred_, Clock::now())) return true;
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
    const Clock::time_point now = Clock::now();
    Clock::time_point until = now + longest;
    fds_.clear();
    owners_.clear();
    if (moreLeft() && !bases_.pick(barred_, now)) {
      until = std::min(until, bases_.unheldAt(barred_));
    }
    for (Place& p : places_) {
      if (p.retryAt) until = std::min(until, *p.retryAt);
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

  // Tells the hook of the end of the place's exchange.
  void tellEnd(const Place& p, long status, const FetchError* failure) {
    if (!report_) return;
    Event e{Event::Kind::exchange};
    e.base = bases_.text(p.base);
    e.path = batch_.paths()[p.index];
    e.httpStatus = static_cast<int>(status);
    if (failure) {
      e.failure = failure->kind();
      e.description = failure->what();
    }
    e.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - p.startedAt);
    report_(e);
  }

  void tellRetry(const Place& p, std::size_t base, Clock::duration pause) {
    if (!report_) return;
    Event e{Event::Kind::retry};
    e.base = bases_.text(base);
    e.path = batch_.paths()[p.index];
    e.pause = inMillis(pause);
    e.attempt = p.attempt;
    report_(e);
  }

  // Takes the outcome of the place's transfer if it has ended; whether it
  // had.
  bool collect(Place& p) {
    const std::optional<CURLcode> code = p.channel->result();
    if (!code) return false;
    Exchange& exchange = p.channel->exchange();
    Verdict verdict;
    try {
      Reply reply{0, exchange.finish(*code)};
      reply.status = exchange.status();
      verdict = onReply_(p.index, std::move(reply), p.refitted);
    } catch (const FetchError& e) {
      tellEnd(p, exchange.status(), &e);
      failed(p, e, exchange);
      return true;
    }
    batch_.noteTaken();
    if (verdict == Verdict::misfit) {
      const FetchError misfit("beacon: the answer did not fit the question", Kind::protocol);
      tellEnd(p, exchange.status(), &misfit);
      // A reply that answers another question: the connection cannot be
      // trusted for the next one either.
      p.channel->renew();
      if (!p.refitted) {
        p.refitted = true;
        p.sameBase = true;
        p.retryAt = Clock::now();
        p.lastError = FetchError(
            "beacon: the answer did not fit the question, and the batch stopped before it "
            "was asked again",
            Kind::protocol);
      }
      return true;
    }
    tellEnd(p, exchange.status(), nullptr);
    bases_.answered(p.base);
    if (verdict == Verdict::none && bases_.size() > 1) {
      // Another base may have it: a mirror that lags does not end a walk.
      // One held by its Retry-After is waited for; one failing is passed
      // over, lest a dead one cost every answer of no record its time-out.
      const Clock::time_point now = Clock::now();
      p.passed |= Bases::Mask{1} << p.base;
      p.saidNone = true;
      bool more = false;
      for (std::size_t i = 0; i < bases_.size(); ++i) {
        const Bases::Mask bit = Bases::Mask{1} << i;
        if (p.passed & bit) continue;
        if (bases_.failing(i, now)) {
          p.passed |= bit;
        } else {
          more = true;
        }
      }
      if (more) {
        p.refitted = false;
        p.retryAt = now;
      }
    }
    return true;
  }

  void failed(Place& p, const FetchError& e, const Exchange& exchange) {
    const std::optional<std::chrono::seconds> hold = heldFor(e, exchange);
    const bool held = hold && *hold <= retry_.longestHold;
    const bool again =
        e.kind() == Kind::status ? statusTriedAgain(e.httpStatus()) && (!hold || held)
                                 : triedAgain(e.kind()) && !exchange.replied();
    const Clock::time_point now = Clock::now();
    // The pause the service asked for holds every call, tried again or not.
    if (held) {
      bases_.hold(p.base, now + *hold);
      if (report_) {
        Event event{Event::Kind::hold};
        event.base = bases_.text(p.base);
        event.pause = *hold;
        report_(event);
      }
    }
    p.passed |= Bases::Mask{1} << p.base;
    p.lastError = e;
    if (bases_.size() > 1) {
      // The service's own pause, when it named one, is the base's.
      const int failures = bases_.failed(p.base);
      if (!held) bases_.failingUntil(p.base, now + failingFor(retry_, failures));
      if (failsOver(e, exchange) && !batch_.stopped()) {
        if (const std::optional<std::size_t> next = bases_.pick(p.passed, now)) {
          p.refitted = false;
          p.retryAt = now;
          tellRetry(p, *next, Clock::duration::zero());
          return;
        }
      }
    }
    // The round is over. A base that had no record answered it.
    if (p.saidNone) return;
    if (again && p.attempt < retry_.times && !batch_.stopped()) {
      const Clock::duration pause = hold ? Clock::duration(*hold) : pauseBefore(retry_, p.attempt);
      p.retryAt = now + pause;
      p.passed = barred_;
      p.refitted = false;
      ++p.attempt;
      tellRetry(p, bases_.pick(barred_, *p.retryAt).value_or(p.base), pause);
    } else {
      failures_.push_back({p.index, e});
      if (stopsBatches(e.kind())) batch_.stop();
      if (e.kind() == Kind::status && batch_.noteRefused()) batch_.stop();
    }
  }

  Batch& batch_;
  Bases& bases_;
  const Reporter& report_;
  const RetryPolicy& retry_;
  const OnReply& onReply_;
  std::vector<Place> places_;
  std::vector<Failure> failures_;
  std::vector<pollfd> fds_;
  std::vector<Place*> owners_;
  bool more_ = true;
  const Bases::Mask barred_;  // the bases the run may not ask
};

}  // namespace

bool stopsBatches(FetchError::Kind kind) noexcept {
  return kind == Kind::connect || kind == Kind::timeout || kind == Kind::tls;
}

std::optional<std::size_t> Batch::take() noexcept {
  if (stopped()) return std::nullopt;
  const std::size_t next = next_.fetch_add(1, std::memory_order_relaxed);
  if (next >= paths_.size()) return std::nullopt;
  return next;
}

std::size_t Batch::taken() const noexcept {
  return std::min(next_.load(std::memory_order_relaxed), paths_.size());
}

bool statusTriedAgain(long status) noexcept {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

bool Batch::noteRefused() noexcept {
  return refusals_.fetch_add(1, std::memory_order_relaxed) + 1 >= kRefusalsThatStop;
}

std::vector<Failure> runBatch(std::span<Channel* const> channels, Batch& batch,
                              const Service& service, const RetryPolicy& retry,
                              const OnReply& onReply) {
  return Run(channels, batch, service, retry, onReply).go();
}

void fetchOne(Channel& channel, const std::string& path, const Service& service,
              const RetryPolicy& retry, const std::stop_token& stop, const OnReply& onReply) {
  Batch one{std::span(&path, 1), stop};
  Channel* const channels[] = {&channel};
  auto failures = runBatch(channels, one, service, retry, onReply);
  if (!failures.empty()) throw std::move(failures.front().error);
}

}  // namespace Net::Beacon::detail
