/*
 * Builds the byte strings sent to a proxy: SOCKS4 and SOCKS4A connect requests, the SOCKS5
 * greeting, login and connect requests, and the HTTP CONNECT header block. Small helpers write
 * ports big-endian and addresses as stored. Each builder returns false with an empty output when
 * the target or credentials cannot be expressed, so a caller never sends a partial request.
 */
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "tunnel/ProxyMessages.h"

namespace kx::tunnel {
namespace {

// Big-endian: port 443 becomes the bytes 01 BB.
void PutPort(std::string* out, uint16_t port) {
  out->push_back(static_cast<char>(port >> 8));
  out->push_back(static_cast<char>(port & 0xFF));
}

void PutAddr(std::string* out, uint32_t netAddr) {
  char b[4];
  std::memcpy(b, &netAddr, 4);  // already in network order
  out->append(b, 4);
}

bool Has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

bool Base64(const std::string& in, std::string* out) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL; 5 input
  // bytes need 8 + 1. The count it returns excludes the NUL.
  std::vector<unsigned char> buf(4 * ((in.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  if (n < 0) return false;
  out->assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
  return true;
}

}  // namespace

bool BuildSocks4Request(const TunnelTarget& t, std::string* out) {
  out->clear();
  if (t.addr == 0) return false;
  // Command 01 asks for a connect; then come port, address and an empty user id ended by NUL, 9
  // bytes in all.
  out->assign("\x04\x01", 2);
  PutPort(out, t.port);
  PutAddr(out, t.addr);
  out->push_back('\0');
  return true;
}

bool BuildSocks4aRequest(const TunnelTarget& t, std::string* out) {
  if (t.addr != 0) return BuildSocks4Request(t, out);
  out->clear();
  // A NUL inside the name would end it early on the wire.
  if (t.name.empty() || Has(t.name, '\0')) return false;
  out->assign("\x04\x01", 2);
  PutPort(out, t.port);
  out->append("\x00\x00\x00\x01\x00", 5);  // 0.0.0.1 asks the proxy to resolve; empty user id
  out->append(t.name);
  out->push_back('\0');
  return true;
}

bool BuildSocks5Greeting(bool withCredentials, std::string* out) {
  // With credentials both user/password (02) and no authentication (00) are offered, and the proxy
  // chooses.
  if (withCredentials) out->assign("\x05\x02\x02\x00", 4);
  else out->assign("\x05\x01\x00", 3);
  return true;
}

bool BuildSocks5Auth(const std::string& user, const std::string& password, std::string* out) {
  out->clear();
  if (user.size() > 255 || password.size() > 255) return false;
  out->push_back('\x01');
  out->push_back(static_cast<char>(user.size()));
  out->append(user);
  out->push_back(static_cast<char>(password.size()));
  out->append(password);
  return true;
}

bool BuildSocks5Connect(const TunnelTarget& t, std::string* out) {
  out->clear();
  out->assign("\x05\x01\x00", 3);
  // A known address goes as type 01, making 10 bytes in all; otherwise the name goes as type 03
  // behind a one-byte length, which caps it at 255 bytes.
  if (t.addr != 0) {
    out->push_back('\x01');
    PutAddr(out, t.addr);
  } else {
    if (t.name.empty() || t.name.size() > 255) { out->clear(); return false; }
    out->push_back('\x03');
    out->push_back(static_cast<char>(t.name.size()));
    out->append(t.name);
  }
  PutPort(out, t.port);
  return true;
}

bool BuildHttpConnect(const TunnelTarget& t, bool withCredentials, const std::string& user,
                      const std::string& password, std::string* out) {
  out->clear();
  // A line break in any of these would let the caller's text forge headers.
  for (const std::string* s : {&t.name, &user, &password})
    if (Has(*s, '\r') || Has(*s, '\n') || Has(*s, '\0')) return false;
  if (t.name.empty()) return false;
  // Example: name h and port 8080 give the line "CONNECT h:8080 HTTP/1.1" and the Host value
  // h:8080.
  std::string hostPort = t.name + ":" + std::to_string(t.port);
  *out = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n";
  if (withCredentials) {
    std::string cred;
    if (!Base64(user + ":" + password, &cred)) { out->clear(); return false; }
    // Both headers: some proxies in front of trade servers read the first one. The request
    // ends at the proxy, so the target never sees either.
    *out += "Authorization: Basic " + cred + "\r\n";
    *out += "Proxy-Authorization: Basic " + cred + "\r\n";
  }
  *out += "\r\n";
  return true;
}

}  // namespace kx::tunnel
