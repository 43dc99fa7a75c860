// Cutting a received byte stream into messages: each message is copied into the connection's
// packet (once, exactly, when it lies whole in the receive), verified and handed on before the
// rest of the same receive is fed.
#pragma once
#include <cstddef>

#include "protocol/FixPacket.h"

namespace kx::fix {

// Feeds n received bytes into p (which may hold the start of a message from earlier receives).
// For each complete message calls onMessage(p); the packet is cleared after it returns. Returns
// -1 on a protocol error (p.error says why, p keeps the failed bytes for a log line), -2 when
// onMessage returned false, 0 otherwise.
template <class OnMessage>
int FeedStream(FixPacket& p, const char* bytes, size_t n, OnMessage&& onMessage,
               wire::SimdLevel level = wire::BestSimdLevel()) {
  size_t off = 0;
  while (off < n) {
    size_t taken = 0;
    const int r = FeedSome(p, bytes + off, n - off, &taken, level);
    if (r < 0) return -1;
    off += taken;
    if (r == 0) continue;
    const bool keepGoing = onMessage(p);
    p.Clear();
    if (!keepGoing) return -2;
  }
  return 0;
}

}  // namespace kx::fix
