// The OpenSSL pieces of a link: library start-up, the client context, and the
// classification of read/write results.
#pragma once
#include <openssl/ssl.h>

#include <string>

namespace kx::link {

// Once per process; safe to call from any thread any number of times.
void InitSslLibrary();

// A client context that presents no certificate and checks none (see the .cpp).
// Null on failure, with *err set.
SSL_CTX* NewClientContext(std::string* err);

enum class SslIo { kDone, kRetryRead, kRetryWrite, kClosed, kFailed };
// Classifies the result r of SSL_read/SSL_write/SSL_connect on ssl with SSL_get_error; must be
// called on the same thread right after the call. Only want-read/want-write are retries.
SslIo ClassifySsl(SSL* ssl, int r);

// Oldest queued OpenSSL error code and its text (for traces); clears the queue.
unsigned long TakeSslError(std::string* text);

}  // namespace kx::link
