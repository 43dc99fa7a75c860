// Cutting a received byte stream into messages: the bytes of one receive are copied into the
// connection's packet in bounded steps, and each complete, verified message is handed on before
// the surplus bytes of the same receive are fed again.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "protocol/FixPacket.h"

namespace kx::fix {

// Bytes copied into the packet per step: surplus bytes after a message are copied again for the
// next one, so a small step keeps that copying short.
inline constexpr size_t kFeedStep = 512;

// Feeds n received bytes into p (which may hold the start of a message from earlier receives).
// For each complete message calls onMessage(p); the packet is cleared after it returns. Returns
// -1 on a protocol error (p.error says why, p keeps the failed bytes for a log line), -2 when
// onMessage returned false, 0 otherwise.
template <class OnMessage>
int FeedStream(FixPacket& p, const char* bytes, size_t n, OnMessage&& onMessage) {
  size_t off = 0;
  while (off < n) {
    const size_t take = std::min({n - off, p.room(), kFeedStep});
    std::memcpy(p.data + p.used(), bytes + off, take);
    p.used() = static_cast<uint16_t>(p.used() + take);
    off += take;
    const int r = FeedAndParse(p);
    if (r < 0) return -1;
    if (p.parseState != kComplete) continue;
    off -= static_cast<size_t>(r);
    const bool keepGoing = onMessage(p);
    p.Clear();
    if (!keepGoing) return -2;
  }
  return 0;
}

}  // namespace kx::fix
