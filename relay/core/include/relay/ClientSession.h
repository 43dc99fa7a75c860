// One client connection's record. Ten are built at start-up and recycled; the same layout
// serves the account links.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Sync.h"
#include "protocol/FixPacket.h"
#include "relay/ClientLink.h"
#include "relay/FixMessage.h"
#include "relay/MemPools.h"

namespace kx::relay {

struct ClientSession {
  PoolNode node;  // carries the record in the free pool, the active list and the deletion queue
  int id = 0;     // 1..10

  // Socket and its connection number, taken from a relay-wide counter at accept (never 0 for
  // a live connection): poller events and queued messages carry it, so nothing meant for an
  // earlier connection reaches the record's next one.
  int fd = -1;
  std::atomic<uint32_t> connection{0};

  char name[13] = {};
  uint8_t flag = 0;
  std::atomic<int> state{kConnected};
  std::atomic<uint8_t> permission{0};
  uint32_t inboundCount = 1;
  uint32_t outboundSeq = 1;  // written only by the client send thread
  fix::FixPacket sendPacket;
  fix::FixPacket recvPacket;
  TMyMemPool recvQueue;
  TMyMemPool sendQueue;
  std::atomic<uint64_t> connectedAt{0}, lastReceive{0}, lastSend{0}, disconnectTime{0}, delayedSince{0}, rateWindowStart{0};
  // When the socket last took bytes of the write in flight (or when that write began).
  std::atomic<uint64_t> lastWriteProgress{0};
  uint32_t heartbeatMs = 30000;
  std::atomic<uint16_t> testPending{0};
  uint16_t rateCount = 0;
  std::atomic<uint32_t> sendsStarted{0};
  uint32_t sendsCompleted = 0;
  char lastError[101] = {};
  char remark[41] = {};

  // Guards sendsCompleted, the write in flight, closing the descriptor, and the name while a
  // login sets it.
  // Taken after ioMutex, never before it; no pool lock is held while taking it.
  platform::CriticalSection lock;
  // One worker at a time works on this record's receive packet.
  std::mutex ioMutex;
  FixMessage* inFlight = nullptr;  // the one send in progress; later messages wait for it
  uint32_t inFlightOffset = 0;
  std::atomic<uint32_t> queuedBytes{0};  // bytes waiting in sendQueue (bounded)

  uint64_t Key() const { return (static_cast<uint64_t>(id) << 32) | connection.load(); }
  ClientRef Ref() const { return ClientRef{id, connection.load()}; }
};

inline ClientSession* SessionOf(PoolNode* n) { return n ? static_cast<ClientSession*>(n->data) : nullptr; }

}  // namespace kx::relay
