// The queued copy of a message: carved from the message store in one block holding the header
// below, the bytes and the field index, so a receiver never parses again.
#pragma once
#include <cstdint>

#include "protocol/FixPacket.h"
#include "relay/MemPools.h"

namespace kx::relay {

struct FixMessage {
  uint8_t op = 0;            // 0 receive, 1 send, 3 login body
  char ownerName[13] = {};   // session name when queued (for log lines)
  uint32_t ownerConnection = 0;  // the connection it is for; checked again at send
  uint16_t pos9Eq = 0, pos9End = 0, pos34Eq = 0, pos34End = 0;
  uint16_t fieldCount = 0;
  uint16_t* eq = nullptr;    // 1-based like FixPacket::index
  uint16_t* end = nullptr;
  uint16_t length = 0;
  char* data = nullptr;
  PoolNode* block = nullptr;

  fix::MsgView View() const { return fix::MsgView{data, length, fieldCount, eq, end}; }
};

// True for a built packet that FinishMessage completed: no build error, the trailer in place
// and BodyLength agreeing with it. Only such a packet may be queued for a client.
bool IsFinished(const fix::FixPacket& p);

// Copies the packet's bytes and index; nullptr when the store is exhausted.
FixMessage* NewFixMessage(TMyMemAllotPool& store, const fix::FixPacket& p);
void FreeFixMessage(TMyMemAllotPool& store, FixMessage* m);
inline FixMessage* MessageOf(PoolNode* n) { return n ? static_cast<FixMessage*>(n->data) : nullptr; }

}  // namespace kx::relay
