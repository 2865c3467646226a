/*
 * Sorts libcurl's result codes into the failure kinds by which the loop decides whether to ask
 * again, turn to another base or stop the batch.
 */
#include "client/http/error_kind.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

FetchError::Kind kindOf(CURLcode code, std::string_view text) noexcept {
  using Kind = FetchError::Kind;
  switch (code) {
    // Tried again only if no status line came, so a body cut short after a 200
    // (CURLE_PARTIAL_FILE) is not.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return Kind::connect;
    case CURLE_RECV_ERROR:
      // libcurl reports a malformed chunked body with the code of a broken
      // connection; only its text tells them apart.
      return text.find("chunked") != std::string_view::npos ? Kind::protocol
                                                             : Kind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return Kind::timeout;
    // May send the exchange to another base, but is not retried after a pause.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return Kind::tls;
    case CURLE_FILESIZE_EXCEEDED:
      return Kind::tooLarge;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9 reply, which is refused
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return Kind::protocol;
    // Neither retried nor a reason to stop the batch. A write refused by appendBody does not get
    // here: Exchange::finish throws for it first.
    default:
      return Kind::other;
  }
}

}  // namespace Net::Beacon::detail
