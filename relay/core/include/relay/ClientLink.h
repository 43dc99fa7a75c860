// The request dispatcher's view of its clients. The dispatcher (login, fan-out, merging) never
// sees a session record, a socket or a pool: it talks to one client through IClientLink while it
// handles that client's message, and to any client from any thread through IClientHub by a
// ClientRef. The socket side (OrderRelayCore) implements both; tests implement them in-process
// with a clock they move (relay/testing/ClientHarness.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "protocol/FixPacket.h"

namespace kx::relay {

// One connection of one client slot. `connection` is taken from a relay-wide counter when the
// connection is accepted and is never 0 for a live connection, so a reference kept after the
// client left never matches the next connection in the same slot.
struct ClientRef {
  int slot = 0;             // 1..10
  uint32_t connection = 0;  // 0: no connection
  bool valid() const { return slot > 0 && connection != 0; }
  friend bool operator==(const ClientRef&, const ClientRef&) = default;
};

// Client session states as the dispatcher sees them.
enum SessionState : int {
  kConnected = 0,       // waiting for the login message
  kLoggedIn = 1,
  kDelayedClose = 3,    // a final reply is still to go out; closed 3 s after entering
  kDisconnecting = 4,
  kLoginUnderWay = 5,   // the login message arrived and is being processed
};

enum class EndMode {
  Now,            // close at once; anything still queued is dropped
  AfterAnswers,   // state 3: what is queued still goes out, the connection closes 3 s from now
};

// Reaching clients by reference, from any thread (the worker that handles a request, an
// account's answer thread, a timer). Every operation checks that ref still names the live
// connection; when it does not (the client left, the slot was reused) nothing happens and the
// result is false. A message accepted here is sent only to that connection: the check is made
// again when it goes on the wire.
class IClientHub {
 public:
  virtual ~IClientHub() = default;
  // Queues one finished message (FinishMessage succeeded) for the client's send thread, which
  // numbers, checksums and scrambles it. The packet is copied; the caller keeps it. False when
  // ref is stale, the client is ending, the message is not finished, the message store is
  // exhausted, or the client's send queue is over its bound (the client is then ended).
  virtual bool Send(ClientRef ref, const fix::FixPacket& built) = 0;
  // Queues count messages whole or not at all, in order; nothing is queued when any one of
  // them could not be (same reasons as Send). A client never sees half an answer sequence.
  virtual bool SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t count) = 0;
  // Ends the connection (see EndMode). Ending an ended or stale ref does nothing.
  virtual void End(ClientRef ref, EndMode mode) = 0;
  // The state of ref's connection; kDisconnecting once it ended or when ref is stale.
  virtual SessionState State(ClientRef ref) const = 0;
  // The login of ref was accepted (possibly long after its Dispatch, once the accounts have
  // answered): state 5 becomes 1 and heartbeats and test requests start. False when ref is stale
  // or not in state 5.
  virtual bool SetLoggedIn(ClientRef ref) = 0;
  // A line for the day log: the hub adds the time and CR LF. Text from the client must be
  // passed through EscapeForLog (relay/LogEscape.h) first.
  virtual void Log(std::string_view text) = 0;
  // A line for the connection-event view of the main window (cut to 100 bytes).
  virtual void Event(std::string_view text) = 0;
  // The relay's clock; SendingTime for messages the dispatcher builds.
  virtual platform::Clock& clock() = 0;
  fix::SendingTime Now() {
    const platform::LocalTime t = clock().Local();
    return fix::SendingTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
  }
};

// The one client whose message is being dispatched. Valid only during the Dispatch call; keep
// ref() (not the link) to reach the client later.
class IClientLink {
 public:
  virtual ~IClientLink() = default;
  virtual ClientRef ref() const = 0;
  virtual SessionState state() const = 0;
  // The login account (empty until a login sets it) and the value of the first digit of its
  // CTA permission tag (0 when absent).
  virtual std::string name() const = 0;
  virtual uint8_t permission() const = 0;
  // Records who logged in (name cut to 12 bytes). Messages queued later carry this name.
  virtual void SetIdentity(std::string_view name, uint8_t permission) = 0;
  // Shorthands for the hub's operations on ref().
  virtual bool SetLoggedIn() = 0;
  virtual bool Send(const fix::FixPacket& built) = 0;
  virtual bool SendSequence(const fix::FixPacket* const* built, size_t count) = 0;
  virtual void End(EndMode mode) = 0;
};

}  // namespace kx::relay
