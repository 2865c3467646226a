// beacon-record: ending a command that runs until stopped (follow),
// cleanly, on SIGINT or SIGTERM, or when its reader has gone.
#ifndef BEACON_RECORD_INTERRUPTION_HPP
#define BEACON_RECORD_INTERRUPTION_HPP

#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

namespace beacon_record {

// While it lives, SIGINT and SIGTERM do not end the process: a thread of
// its own takes them (through a signalfd) and requests a stop, which a
// wait on token() sees at once. (A signal handler could not: requesting a stop
// is not async-signal-safe.) The same thread also notices standard output
// whose reader has gone (a pipe's, as `| head` leaves), which a wait would
// otherwise not see until it next wrote, and requests a stop for that too.
//
// Make it before any other thread starts (the library's; a stand-in runs
// as a process of its own, its signals unblocked), so that each thread
// inherits the blocked signals and none is killed by one.
class Interruption {
 public:
  enum class Cause { none, signal, outputClosed };

  Interruption();
  // Stops and joins the thread, then unblocks the signals: one that came
  // after the stop then ends the process as usual.
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  std::stop_token token() const { return stop_.get_token(); }
  // Why the stop was requested; none before.
  Cause cause() const { return cause_.load(); }
  // The signal that requested it (SIGINT or SIGTERM); 0 before, or for
  // another cause.
  int signal() const { return signal_.load(); }

 private:
  void watch();
  void closeFiles() noexcept;

  sigset_t signals_{};
  int signalFd_ = -1;
  int wakeFd_ = -1;  // written once, to end the thread
  sigset_t before_{};
  std::stop_source stop_;
  std::atomic<Cause> cause_{Cause::none};
  std::atomic<int> signal_{0};
  std::thread thread_;
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_INTERRUPTION_HPP
