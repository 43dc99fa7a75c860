#include "SslClient.h"

#include <openssl/err.h>

#include <mutex>

#include "platform/BrokenPipe.h"

namespace kx::link {

void InitSslLibrary() {
  static std::once_flag once;
  platform::IgnoreBrokenPipeSignal();
  std::call_once(once, [] { OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); });
}

// NO CERTIFICATE VERIFICATION. Trade servers are reached by address from the caller's server
// list and present certificates nobody can check against a trust store; the link therefore
// neither presents a certificate nor verifies the server's, and compares no host name. The
// channel is encrypted, not authenticated. This is the only place that decides it.
static void DisablePeerVerification(SSL_CTX* ctx) { SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr); }

SSL_CTX* NewClientContext(std::string* err) {
  InitSslLibrary();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    TakeSslError(err);
    return nullptr;
  }
  DisablePeerVerification(ctx);
  // Partial writes stay off: a write completes whole or is retried with the same bytes.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

SslIo ClassifySsl(SSL* ssl, int r) {
  if (r > 0) return SslIo::kDone;
  switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ: return SslIo::kRetryRead;
    case SSL_ERROR_WANT_WRITE: return SslIo::kRetryWrite;
    case SSL_ERROR_ZERO_RETURN: return SslIo::kClosed;
    default: return SslIo::kFailed;
  }
}

unsigned long TakeSslError(std::string* text) {
  unsigned long code = ERR_get_error();
  if (text) {
    char buf[256] = {};
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    *text = buf;
  }
  ERR_clear_error();
  return code;
}

}  // namespace kx::link
