#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "sim/TradeServer.h"

namespace kx::sim {

bool MakeTestCertificate(void** pkeyOut, void** certOut, std::string* err) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = key ? X509_new() : nullptr;
  bool ok = cert != nullptr;
  if (ok) {
    // Version value 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    ok = X509_set_pubkey(cert, key) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (!ok) {
    if (err) {
      char buf[256] = "certificate generation failed";
      if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, buf, sizeof buf);
      *err = buf;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return false;
  }
  *pkeyOut = key;
  *certOut = cert;
  return true;
}

}  // namespace kx::sim
