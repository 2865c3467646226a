/*
 * Makes signed chains of records and keeps them in files, so that a chain of a given shape need
 * not be signed again on each run. keptChain looks for the file and, failing that, takes the lock,
 * looks again, signs and writes. chainFileBytes lays a file out as first line, shape line, private
 * key, documents and a closing SHA-256 line, and chainFromFileBytes reads that layout back. A file
 * that does not read is treated like one that is absent, and a failed write still leaves the
 * caller with the chain.
 */
#include "stand_in/chain_cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "stand_in/service.hpp"
#include "stand_in/signer.hpp"
#include "stand_in/stand_in.hpp"

namespace beacon_test {

namespace {

namespace fs = std::filesystem;

// The first line of a file; a change of layout changes it, so that files
// of an older layout are made again.
constexpr std::string_view kFirstLine = "beacon stand-in chain, layout 1\n";
constexpr std::string_view kDigestTag = "sha256 ";
// The tag has 7 characters, the digest 64 hex digits and the line end 1, so the line is 72 bytes
// long and can be cut off the end by length alone.
constexpr std::size_t kDigestLine = kDigestTag.size() + 64 + 1;

// Stands in the head of the file and is compared as text, so a change of wording here makes files
// already kept count as absent.
std::string shapeLine(const ChainShape& shape) {
  return "length " + std::to_string(shape.length) + " frequency " +
         std::to_string(shape.frequency) + " gap-every " + std::to_string(shape.gapEvery) +
         " key-bits " + std::to_string(shape.keyBits) + "\n";
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[32];
  if (EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("chain cache: EVP_Digest");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Each item as its size in decimal, a line end, its bytes and a line end,
// so that documents and keys of any content follow each other unambiguously.
void appendItem(std::string& out, std::string_view item) {
  // An item abc becomes 3, a line end, abc and a line end: 6 bytes in all.
  out += std::to_string(item.size());
  out += '\n';
  out += item;
  out += '\n';
}

// Undoes appendItem at the front of `rest` and moves `rest` past the item. The view returned
// points into the same bytes, so it lasts only as long as they do.
std::optional<std::string_view> takeItem(std::string_view& rest) {
  std::size_t size = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
  const std::size_t digits = static_cast<std::size_t>(end - rest.data());
  if (ec != std::errc{} || digits == 0 || digits >= rest.size() || *end != '\n') {
    return std::nullopt;
  }
  rest.remove_prefix(digits + 1);
  if (rest.size() < size + 1 || rest[size] != '\n') return std::nullopt;
  const std::string_view item = rest.substr(0, size);
  rest.remove_prefix(size + 1);
  return item;
}

std::optional<SignedChain> readKept(const fs::path& file, const ChainShape& shape) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return chainFromFileBytes(bytes, shape);
}

// Writes `bytes` to `file` through a file of another name, renamed when
// whole and on disk; the reason when it could not.
std::optional<std::string> writeWhole(const fs::path& file, std::string_view bytes) {
  // The process id keeps two processes from writing to one file, and staying in the same directory
  // lets rename replace the target in one step.
  const fs::path writing = file.string() + ".writing." + std::to_string(::getpid());
  const int fd = ::open(writing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Kept now, because fsync and close may overwrite errno.
  const int writeErrno = errno;
  // fsync runs only when every byte was written, and comes before the rename, so that the final
  // name is not given to contents a crash could still lose.
  const bool synced = written == bytes.size() && ::fsync(fd) == 0;
  const int syncErrno = errno;
  ::close(fd);
  std::error_code ec;
  if (written != bytes.size() || !synced) {
    fs::remove(writing, ec);
    return std::string(std::strerror(written != bytes.size() ? writeErrno : syncErrno));
  }
  fs::rename(writing, file, ec);
  if (ec) {
    fs::remove(writing, ec);
    return ec.message();
  }
  return std::nullopt;
}

// Files a process left half written when it was stopped while writing;
// only while the lock is held, when no one else writes.
void removeUnfinished(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".writing.";
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), ec);
  }
}

// An exclusive lock on a file beside `file`, held while the object lives;
// none when it cannot be had, and then processes may sign the same chain
// twice, which costs time but no harm.
class Lock {
 public:
  explicit Lock(const fs::path& file) {
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // Waits until the lock is free; a signal that interrupts the wait only starts it again.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // which releases the lock
  }
  // A copy would close the same descriptor twice.
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string SignedChain::publicKeyPem() const { return Signer(privateKeyPem).publicKeyPem(); }

SignedChain signChain(const ChainShape& shape) {
  const Signer signer = Signer::generated(shape.keyBits);
  return {signer.privateKeyPem(),
          Service::madeDocuments(signer, shape.length, StandIn::kFirstTimeStamp,
                                 shape.frequency, shape.gapEvery)};
}

// Each field that shapeLine writes is in the name too, so different shapes get different files.
// Length 100, frequency 60, gapEvery 0 and keyBits 2048 give
// chain-100-every-60s-gap-every-0-rsa2048.kept.
fs::path keptChainFile(const fs::path& directory, const ChainShape& shape) {
  return directory / ("chain-" + std::to_string(shape.length) + "-every-" +
                      std::to_string(shape.frequency) + "s-gap-every-" +
                      std::to_string(shape.gapEvery) + "-rsa" +
                      std::to_string(shape.keyBits) + ".kept");
}

std::string chainFileBytes(const ChainShape& shape, const SignedChain& chain) {
  std::string bytes(kFirstLine);
  bytes += shapeLine(shape);
  std::size_t size = bytes.size() + chain.privateKeyPem.size() + 32 + kDigestLine;
  // A 64-bit size has at most 20 digits, and two line ends make 22, so 24 covers what appendItem
  // adds.
  for (const std::string& d : chain.documents) size += d.size() + 24;
  bytes.reserve(size);
  appendItem(bytes, chain.privateKeyPem);
  for (const std::string& d : chain.documents) appendItem(bytes, d);
  const std::string digest = sha256Hex(bytes);
  bytes += kDigestTag;
  bytes += digest;
  bytes += '\n';
  return bytes;
}

std::optional<SignedChain> chainFromFileBytes(std::string_view bytes, const ChainShape& shape) {
  if (bytes.size() < kDigestLine) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - kDigestLine);
  const std::string_view digestLine = bytes.substr(body.size());
  // Checked before anything is parsed, so a cut or altered file is turned away here.
  if (digestLine != std::string(kDigestTag) + sha256Hex(body) + "\n") return std::nullopt;
  std::string_view rest = body;
  const std::string head = std::string(kFirstLine) + shapeLine(shape);
  if (!rest.starts_with(head)) return std::nullopt;
  rest.remove_prefix(head.size());
  SignedChain chain;
  const auto key = takeItem(rest);
  if (!key) return std::nullopt;
  chain.privateKeyPem = *key;
  chain.documents.reserve(shape.length);
  while (!rest.empty()) {
    const auto document = takeItem(rest);
    if (!document) return std::nullopt;
    chain.documents.emplace_back(*document);
  }
  if (chain.documents.size() != shape.length) return std::nullopt;
  // Builds a Signer only to see that the key loads; a std::runtime_error from it makes the file
  // count as unusable.
  try {
    (void)Signer(chain.privateKeyPem);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  return chain;
}

SignedChain keptChain(const fs::path& directory, const ChainShape& shape, std::ostream* log) {
  const auto signing = [&](const char* why) {
    if (log) *log << "signing a chain of " << shape.length << " records" << why << std::endl;
    const auto started = std::chrono::steady_clock::now();
    SignedChain chain = signChain(shape);
    if (log) {
      *log << "signed in "
           << std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::steady_clock::now() - started).count()
           << " s" << std::endl;
    }
    return chain;
  };
  // This path touches neither the directory nor the lock.
  if (shape.length > kLongestKept) return signing(", not kept (too long to keep)");
  const fs::path file = keptChainFile(directory, shape);
  // A first look without the lock: writeWhole gives a file its name only once it is whole, so a
  // reader need not wait for a writer.
  if (auto kept = readKept(file, shape)) return std::move(*kept);

  std::error_code ec;
  // An error is not acted on here: without the directory the write below fails, and the chain is
  // still returned.
  fs::create_directories(directory, ec);
  // Lives until the function returns, so the lock still covers the write below.
  const Lock lock(file);
  if (lock.held()) {
    // Another process may have signed it while this one waited.
    if (auto kept = readKept(file, shape)) return std::move(*kept);
    removeUnfinished(file);
  }
  SignedChain chain = signing((", once: it is kept in " + file.string()).c_str());
  if (const auto failed = writeWhole(file, chainFileBytes(shape, chain)); failed && log) {
    *log << "cannot keep the chain in " << file.string() << ": " << *failed << std::endl;
  }
  return chain;
}

}  // namespace beacon_test
