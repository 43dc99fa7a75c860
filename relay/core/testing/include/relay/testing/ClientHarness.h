// Clients of a request dispatcher without sockets or threads: the in-process side of IClientHub
// with a clock the test moves. A test connects clients, delivers their messages (built, numbered,
// scrambled and parsed back by the real codec, then put through the same session rules as the
// relay's workers) and reads what the dispatcher queued for each one.
//
// What it covers: the dispatcher's side of the seam (login, answers, fan-out and merge rules,
// ending clients, late answers for clients that left). What it leaves to the socket tests:
// framing on the wire, heartbeats, test requests and the login time-out, which belong to the
// send thread.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "relay/ClientLink.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A message the dispatcher queued for a client, as built (before numbering and scrambling).
struct SentMessage {
  Fields fields;  // every field in order, header and trailer included
  std::string type() const { return Get("35"); }
  // The first field with this tag; empty when absent.
  std::string Get(std::string_view tag) const;
};

class ClientHarness final : public IClientHub {
 public:
  static constexpr int kSlots = 10;
  static constexpr uint32_t kDelayedCloseMs = 3000;

  explicit ClientHarness(uint64_t ticks = 1000000,
                         platform::LocalTime local = {2026, 3, 2, 10, 0, 0, 0, 1});
  // The dispatcher under test; set before the first Deliver.
  void SetDispatcher(IRequestDispatcher* d) { dispatcher_ = d; }
  platform::ManualClock& manualClock() { return clock_; }

  // A new connection in the lowest free slot, state 0; an invalid ref when all slots are used.
  // A slot is free again as soon as its connection ended.
  ClientRef Connect();
  // A message from the client. Returns false when the ref is not live or the session rules end
  // the connection (a request before login, a second login), as a worker would.
  bool Deliver(ClientRef ref, std::string_view type, const Fields& fields = {});
  // The client closes its socket.
  void Disconnect(ClientRef ref);
  // Moves the clock; a connection in delayed close for 3 s or more ends.
  void Advance(uint64_t ms);

  // Everything queued for ref since the last call, oldest first.
  std::vector<SentMessage> TakeSent(ClientRef ref);
  // The state of ref's connection; kDisconnecting once it ended (also for a stale ref).
  SessionState State(ClientRef ref) const override;
  std::string Name(ClientRef ref) const;
  uint8_t Permission(ClientRef ref) const;
  // How many times OnClientEnded was called for ref (must be 0 or 1).
  int EndedCalls(ClientRef ref) const;
  std::vector<std::string> LogLines() const;
  std::vector<std::string> Events() const;
  bool LogHas(std::string_view text) const;

  // IClientHub.
  bool Send(ClientRef ref, const fix::FixPacket& built) override;
  bool SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t count) override;
  void End(ClientRef ref, EndMode mode) override;
  bool SetLoggedIn(ClientRef ref) override;
  void Log(std::string_view text) override;
  void Event(std::string_view text) override;
  platform::Clock& clock() override { return clock_; }

 private:
  struct Slot {
    uint32_t connection = 0;  // 0: free
    SessionState state = kConnected;
    std::string name;
    uint8_t permission = 0;
    uint64_t delayedSince = 0;
    std::vector<SentMessage> sent;
  };
  class Link;
  Slot* Live(ClientRef ref);  // under m_
  const Slot* Live(ClientRef ref) const;
  void Ended(ClientRef ref);  // frees the slot and tells the dispatcher; not under m_

  platform::ManualClock clock_;
  IRequestDispatcher* dispatcher_ = nullptr;
  mutable std::mutex m_;  // guards everything below; never held while calling the dispatcher
  Slot slots_[kSlots + 1];
  uint32_t nextConnection_ = 0;
  uint32_t seq_ = 0;
  std::vector<std::string> log_, events_;
  std::vector<std::pair<ClientRef, int>> endedCalls_;
};

}  // namespace kx::relay::testing
