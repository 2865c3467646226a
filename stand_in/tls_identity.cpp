/*
 * Makes a self-signed P-256 certificate and a TLS server context that holds it with its key. The
 * first call of tlsIdentity constructs the one Held, whose constructor generates the key, has the
 * certificate built and signed, loads both into the context and last writes the certificate to a
 * temporary file. A step that fails throws through fail, and the owning pointers free what was
 * made before it. The key stays in memory: only the certificate reaches the disk.
 */
#include "stand_in/tls_identity.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace beacon_test {

namespace {

// The step that failed, with OpenSSL's reason or the system's.
[[noreturn]] void fail(const std::string& step, const char* reason = nullptr) {
  std::string text = "stand-in TLS identity: " + step;
  // OpenSSL's queued error wins; `reason` is used only when the queue is empty.
  if (const unsigned long error = ERR_peek_last_error(); error != 0) {
    char openssl[256];
    ERR_error_string_n(error, openssl, sizeof openssl);
    text += std::string(": ") + openssl;
  } else if (reason != nullptr) {
    text += std::string(": ") + reason;
  }
  // Empties the thread's error queue, or a later attempt could report this failure as its own.
  ERR_clear_error();
  throw std::runtime_error(text);
}

void check(bool ok, const char* step) {
  if (!ok) fail(step);
}

// One deleter for all four OpenSSL types: the pointer's type picks the overload.
struct Free {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
  void operator()(X509* p) const noexcept { X509_free(p); }
  void operator()(X509_EXTENSION* p) const noexcept { X509_EXTENSION_free(p); }
  void operator()(SSL_CTX* p) const noexcept { SSL_CTX_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Self-signed, and itself the authority to trust: a week long, from an
// hour back so that a clock a little behind still takes it.
Owned<X509> certificateFor(EVP_PKEY* key) {
  Owned<X509> certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  X509* c = certificate.get();
  // Extensions, added below, exist only in version 3 certificates.
  check(X509_set_version(c, X509_VERSION_3) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1, "ASN1_INTEGER_set");
  check(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "X509_gmtime_adj");
  check(X509_gmtime_adj(X509_getm_notAfter(c), 7 * 86400) != nullptr, "X509_gmtime_adj");
  check(X509_set_pubkey(c, key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(c);
  check(name != nullptr, "X509_get_subject_name");
  check(X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC,
            reinterpret_cast<const unsigned char*>("beacon stand-in"), -1, -1, 0) == 1,
        "X509_NAME_add_entry_by_txt");
  // Issuer equal to subject is what makes the certificate its own authority.
  check(X509_set_issuer_name(c, name) == 1, "X509_set_issuer_name");
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, c, c, nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
        std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &v3, nid, value));
    check(extension != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores a copy, so the extension made here is still freed by its owner.
    check(X509_add_ext(c, extension.get(), -1) == 1, "X509_add_ext");
  }
  const EVP_MD* digest = EVP_sha256();
  check(digest != nullptr, "EVP_sha256");
  // Signed last, since the signature covers every field set above; the call returns the
  // signature's length, hence > 0.
  check(X509_sign(c, key, digest) > 0, "X509_sign");
  return certificate;
}

// The certificate in a file of its own under /tmp; its name.
std::string written(X509* certificate) {
  char path[] = "/tmp/beacon-stand-in-XXXXXX.pem";
  // The 4 is the length of ".pem", which mkstemps keeps while it replaces the X's before it.
  const int fd = ::mkstemps(path, 4);
  if (fd < 0) fail("mkstemps", std::strerror(errno));
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(path);
    fail("fdopen", std::strerror(error));
  }
  const bool wrote = PEM_write_X509(file, certificate) == 1;
  // Buffered bytes may fail to reach the disk only now, so the close is checked as well as the
  // write.
  const bool closed = std::fclose(file) == 0;
  if (!wrote || !closed) {
    const int error = errno;
    ::unlink(path);
    fail(wrote ? "fclose of the certificate file" : "PEM_write_X509", std::strerror(error));
  }
  return path;
}

// Owns the identity until the process ends.
class Held {
 public:
  Held() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    const Owned<X509> certificate = certificateFor(key.get());
    Owned<SSL_CTX> context(SSL_CTX_new(TLS_server_method()));
    check(context != nullptr, "SSL_CTX_new");
    check(SSL_CTX_use_certificate(context.get(), certificate.get()) == 1,
          "SSL_CTX_use_certificate");
    check(SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1, "SSL_CTX_use_PrivateKey");
    check(SSL_CTX_check_private_key(context.get()) == 1, "SSL_CTX_check_private_key");
    // A constructor that throws runs no destructor, so a file written earlier would be left behind
    // by a later failure.
    identity.caFile = written(certificate.get());  // last: nothing to undo after it
    identity.context = context.release();
  }
  ~Held() {
    ::unlink(identity.caFile.c_str());
    SSL_CTX_free(identity.context);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  TlsIdentity identity{};
};

}  // namespace

const TlsIdentity& tlsIdentity() {
  // Initialised once even when threads race here; if the constructor throws, the static stays
  // unmade and the next call runs it again.
  static const Held held;
  return held.identity;
}

}  // namespace beacon_test
