/*
 * Makes a PublicKey from PEM text, given directly or read from a file, and compares two keys. The
 * file path only gathers bytes and hands them to the text path, which decodes the first PEM block,
 * picks a DER reader by the block's name, then tests the RSA key and sets up its verify context
 * before anything is stored. Text or keys that do not serve raise invalid_argument, while failures
 * to open or read a file raise system_error.
 */
#include <fcntl.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "verify/key_fitness.hpp"
#include "verify/openssl.hpp"
#include "verify/public_key_impl.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw std::invalid_argument("beacon: not a usable public key: " + why);
}

// Frees what OpenSSL allocated with its own allocator.
void opensslFree(void* p) { OPENSSL_free(p); }

struct PemBlock {
  std::unique_ptr<char, detail::Freer<opensslFree>> name, header;
  std::unique_ptr<unsigned char, detail::Freer<opensslFree>> data;
  long length = 0;
};

PemBlock firstBlock(std::string_view pem) {
  // The cast below needs this: BIO_new_mem_buf takes an int, and reads a negative one as a call
  // for strlen, which a string_view need not support.
  if (pem.size() > INT_MAX) refuse("the text is too long");
  const detail::BioPtr bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw std::bad_alloc();
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
    // Peeked, not taken: the entry stays queued until the ErrorMark in fromPem drops it.
    const unsigned long error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) == ERR_LIB_PEM &&
        ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
      refuse("no PEM block");
    }
    refuse("a damaged PEM block");
  }
  PemBlock block;
  block.name.reset(name);
  block.header.reset(header);
  block.data.reset(data);
  block.length = length;
  return block;
}

// Reads DER with `read`, which must take all of it.
template <class T, class Read>
T* wholeDer(const PemBlock& block, Read read) {
  const unsigned char* p = block.data.get();
  T* object = read(nullptr, &p, block.length);
  if (object != nullptr && p != block.data.get() + block.length) {
    // Trailing bytes: not the block its name claims.
    return nullptr;
  }
  return object;
}

}  // namespace

PublicKey PublicKey::fromPemFile(std::string_view path) {
  constexpr std::size_t kLongest = std::size_t{1} << 20;
  const std::string name(path);
  const auto failed = [&name](int error) {
    throw std::system_error(error, std::generic_category(),
                            "beacon: cannot read the key file " + name);
  };
  // A name with a NUL in it names no file, rather than a shorter one.
  if (name.find('\0') != std::string::npos) failed(ENOENT);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failed(errno);
  // Closes the descriptor on every way out, the throws inside the loop included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  // Read to its end, whatever the file is (a pipe has no size to ask).
  std::string pem;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failed(errno);
    }
    if (got == 0) break;
    // Tested before the append, so pem never passes 1 MiB even from an endless source: with
    // 1048576 bytes held, one more is refused, while a file of exactly that size is read.
    if (pem.size() + static_cast<std::size_t>(got) > kLongest) {
      refuse("the file " + name + " is longer than 1 MiB");
    }
    pem.append(buffer, static_cast<std::size_t>(got));
  }
  return fromPem(pem);
}

PublicKey PublicKey::fromPem(std::string_view pem) {
  // Declared first so that it is destroyed last, after the handles below are freed, also when
  // refuse throws.
  const detail::ErrorMark mark;
  const PemBlock block = firstBlock(pem);
  const std::string_view name = block.name.get();
  detail::PkeyPtr key;
  if (name == "PUBLIC KEY") {
    key.reset(wholeDer<EVP_PKEY>(block, d2i_PUBKEY));
    if (!key) refuse("a damaged PUBLIC KEY block");
  } else if (name == "CERTIFICATE") {
    const detail::X509Ptr certificate(wholeDer<X509>(block, d2i_X509));
    if (!certificate) refuse("a damaged CERTIFICATE block");
    key.reset(X509_get_pubkey(certificate.get()));
    if (!key) refuse("the certificate's key does not read");
  } else if (name.find("PRIVATE KEY") != std::string_view::npos) {
    refuse("a private key; give the public key alone");
  } else {
    refuse("a \"" + std::string(name) +
           "\" block, not PUBLIC KEY or CERTIFICATE");
  }
  // EVP_PKEY_is_a tells plain RSA from RSA-PSS, whose keys sign otherwise.
  if (EVP_PKEY_is_a(key.get(), "RSA") != 1) refuse("not an RSA key");
  if (const std::string why = detail::unfitness(key.get()); !why.empty()) {
    refuse(why);
  }
  const int size = EVP_PKEY_get_size(key.get());
  // The largest modulus unfitness lets through, 16384 bits, gives 2048 bytes, just kMaxKeyBytes,
  // so it passes.
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxKeyBytes) refuse("an RSA key of unusable size");
  detail::PkeyCtxPtr verifier = detail::verifierFor(key.get());
  if (!verifier) refuse("OpenSSL will not set up a verify with it");

  auto impl = std::make_shared<Impl>();
  // The context holds its own reference to the key, so moving this handle leaves it valid.
  impl->key = std::move(key);
  impl->size = static_cast<std::size_t>(size);
  impl->verifier = std::move(verifier);
  return PublicKey(std::move(impl));
}

bool PublicKey::operator==(const PublicKey& other) const {
  const detail::ErrorMark mark;
  // EVP_PKEY_eq gives 0 for a mismatch and negative values for keys it cannot compare, so only 1
  // counts as equal.
  return impl_ == other.impl_ ||
         EVP_PKEY_eq(impl_->key.get(), other.impl_->key.get()) == 1;
}

}  // namespace Net::Beacon
