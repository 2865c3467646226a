#include "interruption.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace beacon_record {

namespace {

int checked(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
  return fd;
}

}  // namespace

Interruption::Interruption() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &before_);
  try {
    signalFd_ = checked(::signalfd(-1, &signals_, SFD_CLOEXEC), "signalfd");
    wakeFd_ = checked(::eventfd(0, EFD_CLOEXEC), "eventfd");
    thread_ = std::thread([this] { watch(); });
  } catch (...) {
    closeFiles();
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    throw;
  }
}

Interruption::~Interruption() {
  const std::uint64_t one = 1;
  // Wakes the watcher at once: an eventfd's counter cannot be full here.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  thread_.join();
  closeFiles();
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void Interruption::closeFiles() noexcept {
  if (signalFd_ >= 0) ::close(signalFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Interruption::watch() {
  // Standard output is watched for errors only (events 0): a pipe whose
  // reader has gone reports POLLERR, a file or a terminal nothing.
  pollfd watched[] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  while (true) {
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // nothing left to watch with; the command runs on unstoppable
    }
    if ((watched[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        signal_ = static_cast<int>(info.ssi_signo);
        cause_ = Cause::signal;
        stop_.request_stop();
        return;
      }
    }
    if ((watched[1].revents & POLLIN) != 0) return;
    if ((watched[2].revents & (POLLERR | POLLHUP)) != 0) {
      cause_ = Cause::outputClosed;
      stop_.request_stop();
      return;
    }
    if ((watched[2].revents & POLLNVAL) != 0) watched[2].fd = -1;  // no standard output
  }
}

}  // namespace beacon_record
