#include "key_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "stand_in/signer.hpp"

namespace beacon_stand_in {

namespace {

// A private key's PEM is a few KiB; a file much larger is no key of ours.
constexpr std::size_t kMostKeyBytes = 64 * 1024;

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The whole of `fd`, read up to kMostKeyBytes and a byte more.
std::string readAll(int fd, const std::string& path) {
  std::string text;
  char buffer[4096];
  while (text.size() <= kMostKeyBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "cannot read " + path);
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  throw std::runtime_error(path + " holds more than a private key");
}

void writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "write");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string keptPrivateKey(const std::string& path) {
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    std::string pem;
    try {
      pem = readAll(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    try {
      (void)beacon_test::Signer(pem);
    } catch (const std::runtime_error&) {
      throw std::runtime_error(path + " holds no private key in PEM");
    }
    return pem;
  }
  if (errno != ENOENT) fail(errno, "cannot read " + path);

  std::string pem = beacon_test::Signer::generated().privateKeyPem();
  // O_EXCL: a file made meanwhile, or a symbolic link left at `path`
  // (dangling or not), is refused rather than written through.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno, "cannot make " + path);
  try {
    writeAll(fd, pem);
    if (::fsync(fd) != 0) fail(errno, "fsync");
  } catch (const std::system_error& e) {
    ::close(fd);
    ::unlink(path.c_str());
    fail(e.code().value(), "cannot write " + path);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(error, "cannot write " + path);
  }
  return pem;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail(errno != 0 ? errno : EIO, "cannot write " + path);
}

}  // namespace beacon_stand_in
