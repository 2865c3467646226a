#include "interruption.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace beacon_record {

Interruption::Interruption() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &before_);
  thread_ = std::jthread([this](std::stop_token own) { watch(own); });
}

Interruption::~Interruption() {
  thread_.request_stop();
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void Interruption::watch(std::stop_token own) {
  // A tenth of a second: how soon the destructor's stop is seen, and how
  // soon a reader's going is.
  const timespec tick{0, 100'000'000};
  while (!own.stop_requested()) {
    if (sigtimedwait(&signals_, nullptr, &tick) > 0) {
      cause_ = Cause::signal;
      stop_.request_stop();
      return;
    }
    pollfd out{STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) {
      cause_ = Cause::outputClosed;
      stop_.request_stop();
      return;
    }
  }
}

}  // namespace beacon_record
