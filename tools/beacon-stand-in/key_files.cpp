#include "key_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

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

// The key in the file at `path`; nothing when there is no file there.
std::optional<std::string> readKey(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(errno, "cannot read " + path);
  }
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

}  // namespace

std::string keptPrivateKey(const std::string& path) {
  if (std::optional<std::string> kept = readKey(path)) return std::move(*kept);

  // Written whole under a name of its own beside `path` (mkstemp: mode
  // 0600, made exclusively), then linked to `path`: link() makes `path`
  // only where nothing is, not even a dangling symbolic link, and never
  // writes through one, and a reader finds the whole key or no file.
  std::string pem = beacon_test::Signer::generated().privateKeyPem();
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail(errno, "cannot make " + path);
  int error = 0;
  try {
    writeAll(fd, pem);
    if (::fsync(fd) != 0) fail(errno, "fsync");
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::link(temporary.c_str(), path.c_str()) != 0) error = errno;
  ::unlink(temporary.c_str());
  if (error == 0) return pem;
  if (error != EEXIST) fail(error, "cannot write " + path);
  // Another start made it meanwhile: its key, then. Anything else there
  // (a link to nowhere) is refused.
  if (std::optional<std::string> kept = readKey(path)) return std::move(*kept);
  throw std::runtime_error("cannot make " + path + ": something that is no file is there");
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail(errno != 0 ? errno : EIO, "cannot write " + path);
}

}  // namespace beacon_stand_in
