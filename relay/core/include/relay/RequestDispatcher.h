// What a client worker hands each complete, verified message to.
#pragma once
#include <atomic>
#include <string_view>

#include "protocol/FixPacket.h"
#include "relay/ClientLink.h"

namespace kx::relay {

// The session rules that come before any dispatcher: a connection logs in once, first; only a
// heartbeat may come before the login.
enum class Admission {
  Dispatch,         // hand it to the dispatcher
  StartLogin,       // "A" in state 0: state 5, then hand it to the dispatcher
  NotLoggedIn,      // a request before login: log " 客户端没有登录成功" and end the connection
  AlreadyLoggedIn,  // a second "A": log " Client已登录" and end the connection
};
Admission AdmitClientMessage(SessionState state, std::string_view type);

class IRequestDispatcher {
 public:
  virtual ~IRequestDispatcher() = default;
  // Called on a worker thread for each complete, verified client message that the session
  // rules admitted: "A" arrives in state 5, a heartbeat in any state, everything else in state 1.
  // msg is the client's receive packet and scratch a packet owned by the worker for
  // building replies; both are valid only during the call, as is client. Runs concurrently
  // for different clients, never for one client. Must not throw; an exception is logged by
  // the worker and ends that client's connection.
  virtual void Dispatch(IClientLink& client, const fix::FixPacket& msg, std::string_view type,
                        fix::FixPacket& scratch) = 0;
  // The connection ref has ended, whatever the reason (logout, time-out, socket error, End).
  // Called exactly once per connection that reached the active list, from the thread that
  // ended it; name is the login name (empty before a login).
  virtual void OnClientEnded(ClientRef ref, std::string_view name) {}
};

// Until the account side exists: accepts any login, answers test requests, ends the session
// on logout, logs anything else as an unhandled request.
class StubDispatcher final : public IRequestDispatcher {
 public:
  explicit StubDispatcher(IClientHub& hub) : hub_(hub) {}
  void Dispatch(IClientLink& client, const fix::FixPacket& msg, std::string_view type, fix::FixPacket& scratch) override;
  void OnClientEnded(ClientRef ref, std::string_view name) override;
  static constexpr const char* kVersion = "1.0.0.1";

 private:
  IClientHub& hub_;
  // The logged-in client as slot << 32 | connection; 0 when none.
  std::atomic<uint64_t> loggedIn_{0};
};

}  // namespace kx::relay
