// The stand-in's TLS identity: a certificate for 127.0.0.1 and localhost,
// its key, and the server context holding them.
#ifndef BEACON_STAND_IN_TLS_IDENTITY_HPP
#define BEACON_STAND_IN_TLS_IDENTITY_HPP

#include <string>

typedef struct ssl_ctx_st SSL_CTX;  // as OpenSSL declares it

namespace beacon_test {

struct TlsIdentity {
  SSL_CTX* context;
  std::string caFile;  // the certificate, as PEM, to be trusted by
};

// Made at the first call, once per process, since it lies in a file that
// lasts as long as the process. Throws std::runtime_error, naming the step,
// when any step of making it fails; a later call tries again.
const TlsIdentity& tlsIdentity();

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_TLS_IDENTITY_HPP
