/*
 * Reads files, keys and standard input whole into strings, within a byte limit, and turns failures
 * to do so into an InputError naming the input. guardStandardDescriptors notes a closed standard
 * input in a flag that readInput tests, so it has to run before the first read. Key files pass
 * through the same bounded read before they are parsed.
 */
#include "input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>  // std::strerror
#include <memory>
#include <stdexcept>

#include "beacon/client.hpp"  // ClientOptions::maxBodyBytes
#include "digests.hpp"
#include "messages.hpp"

namespace beacon_record {
namespace {

bool standardInputClosed = false;

}  // namespace

std::string inputName(const char* path) {
  return path ? quoted(path) : std::string("standard input");
}

void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 0) standardInputClosed = true;
    // open returns the lowest free descriptor and the loop goes upwards, so the result is normally
    // fd itself and stays open. The access mode is the opposite of the descriptor's use, which
    // makes reading 0 or writing 1 and 2 fail.
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

std::size_t inputLimit() { return Net::Beacon::ClientOptions{}.maxBodyBytes; }

std::string readInput(const char* path) { return readInput(path, inputLimit()); }

std::string readInput(const char* path, std::size_t limit) {
  if (path == nullptr && standardInputClosed) {
    throw InputError("cannot read standard input: it is closed");
  }
  const auto close = [path](std::FILE* file) {
    if (path) std::fclose(file);
  };
  std::unique_ptr<std::FILE, decltype(close)> file(path ? std::fopen(path, "rb") : stdin, close);
  if (!file) throw InputError("cannot read " + inputName(path) + ": " + std::strerror(errno));
  std::string data;
  char buffer[1 << 16];
  // An input of exactly `limit` bytes goes round once more and reads 0; a longer one ends the loop
  // at most one buffer past the limit. With a limit of 100000, two full reads give 131072 and stop
  // it.
  while (data.size() <= limit) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) break;
    data.append(buffer, n);
  }
  // fread returns 0 both at the end and on an error; only ferror tells a cut-off read from a whole
  // one.
  if (std::ferror(file.get())) {
    throw InputError("cannot read " + inputName(path) + ": " + std::strerror(errno));
  }
  if (data.size() > limit) {
    throw InputError("cannot read " + inputName(path) + ": it holds more than " +
                     std::to_string(limit) + " bytes, the most " +
                     (limit == inputLimit() ? "a record document" : "such a file") + " may have");
  }
  return data;
}

Net::Beacon::PublicKey readKey(const std::string& path) { return readKeyFile(path).key; }

KeyFile readKeyFile(const std::string& path) {
  const std::string pem = readInput(path.c_str());
  try {
    // The key first: it refuses what is no usable key, saying why.
    Net::Beacon::PublicKey key = Net::Beacon::PublicKey::fromPem(pem);
    std::string fingerprint = Net::Beacon::fingerprint(key);
    return {std::move(key), std::move(fingerprint), pem};
  } catch (const std::invalid_argument& e) {
    throw InputError("cannot read " + quoted(path) + ": " + e.what());
  }
}

}  // namespace beacon_record
