#include "stand_in_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "messages.hpp"

namespace beacon_record {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "beacon-stand-in";
constexpr auto kStartWithin = std::chrono::minutes(1);
constexpr auto kEndWithin = std::chrono::seconds(5);
// What it prints as it starts is a few lines; more is no stand-in of ours.
constexpr std::size_t kMostStartBytes = 1 << 20;

bool runnable(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// beacon-stand-in beside this program, or else in a folder of PATH (an
// empty entry, the current folder, is not taken); where it looked when
// there is none.
std::optional<std::string> findProgram(std::string& looked) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (const fs::path beside = self.parent_path() / kProgram; runnable(beside)) {
      return beside.string();
    }
    looked = "beside " + self.string() + " or ";
  }
  looked += "on PATH";
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path ? path : ""; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    if (const fs::path there = fs::path(folder) / kProgram; runnable(there)) {
      return there.string();
    }
  }
  return std::nullopt;
}

// How a child that has been waited for ended, for a message.
std::string howEnded(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) return "could not be run";
    return "ended with exit " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

StandInChild::StandInChild(const std::vector<std::string>& arguments) {
  std::string looked;
  const std::optional<std::string> found = findProgram(looked);
  if (!found) {
    throw StandInError(std::string("--stand-in needs the ") + kProgram +
                       " program, and there is none " + looked +
                       " (install it with beacon-record, or give --base URL)");
  }
  program_ = *found;

  // Everything the child needs, made before it forks: after fork, a
  // process with threads may only make async-signal-safe calls.
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.insert(words.end(), {"--key-file", "-"});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw StandInError(std::string("--stand-in: no pipe: ") + std::strerror(errno));
  }
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  sigset_t none;
  sigemptyset(&none);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Its own process group, out of the way of a terminal's signals; ended
    // with SIGTERM if this process ends first, even by SIGKILL.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
    // Its standard output and error come here; once it serves, this end is
    // closed and what it writes after is lost (its writes fail: the
    // broken pipe's signal stays ignored, as it is in this process).
    if (::dup2(ends[1], STDOUT_FILENO) < 0 || ::dup2(ends[1], STDERR_FILENO) < 0 ||
        (nothing >= 0 && ::dup2(nothing, STDIN_FILENO) < 0)) {
      ::_exit(127);
    }
    ::close_range(3, ~0U, 0);  // nothing of this process's (an archive, a socket) goes along
    ::signal(SIGPIPE, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // this process may block SIGINT and SIGTERM
    ::execv(program_.c_str(), argv.data());
    ::_exit(127);
  }
  const int error = errno;
  ::close(ends[1]);
  if (nothing >= 0) ::close(nothing);
  if (pid_ < 0) {
    ::close(ends[0]);
    throw StandInError(std::string("--stand-in: cannot start ") + program_ + ": " +
                       std::strerror(error));
  }
  try {
    readStart(ends[0]);
  } catch (...) {
    ::close(ends[0]);
    stop();
    throw;
  }
  ::close(ends[0]);
}

StandInChild::~StandInChild() { stop(); }

void StandInChild::readStart(int fd) {
  const auto deadline = Clock::now() + kStartWithin;
  std::string pending;
  // Why it ended, if it does: its own message, or else the last line it
  // printed that is none of those read here.
  std::string said;
  bool saidItself = false;
  bool inKey = false;
  for (;;) {
    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line == "-----BEGIN PUBLIC KEY-----") inKey = true;
      if (inKey) {
        publicKeyPem_ += line + '\n';
        inKey = line != "-----END PUBLIC KEY-----";
      } else if (line.starts_with("base=")) {
        base_ = line.substr(5);
      } else if (line.starts_with("http_proxy=")) {
        proxyUrl_ = line.substr(11);
      } else if (line.starts_with("records from ")) {
        if (base_.empty() || proxyUrl_.empty() || publicKeyPem_.empty()) {
          throw StandInError("--stand-in: " + program_ +
                             " printed no base, proxy address or key as it started");
        }
        return;
      } else if (line.starts_with("beacon-stand-in: ") && !saidItself) {
        said = line.substr(17);
        saidItself = true;
      } else if (!line.empty() && !saidItself) {
        said = line;
      }
    }
    if (pending.size() + publicKeyPem_.size() > kMostStartBytes) {
      throw StandInError("--stand-in: " + program_ + " printed too much as it started");
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw StandInError("--stand-in: " + program_ + " did not serve within a minute");
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      throw StandInError(std::string("--stand-in: poll: ") + std::strerror(errno));
    }
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      throw StandInError("--stand-in: " + program_ + " " + howEnded(status) +
                         " before it served" + (said.empty() ? "" : ": " + said));
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

void StandInChild::stop() noexcept {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kEndWithin;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      // It has hung: it would outlive us.
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

}  // namespace beacon_record
