// What a client worker hands each complete, verified message to.
#pragma once
#include <string_view>

#include "protocol/FixPacket.h"
#include "relay/ClientSession.h"

namespace kx::relay {

class RelayContext;

class IRequestDispatcher {
 public:
  virtual ~IRequestDispatcher() = default;
  // Called on a worker thread with the session's receive packet (valid only during the call)
  // and a scratch packet owned by that worker for building replies.
  virtual void Dispatch(ClientSession& s, const fix::FixPacket& msg, std::string_view type,
                        fix::FixPacket& scratch) = 0;
};

// Until the account side exists: accepts any login, answers test requests, ends the session
// on logout, logs anything else as an unhandled request.
class StubDispatcher final : public IRequestDispatcher {
 public:
  explicit StubDispatcher(RelayContext& ctx) : ctx_(ctx) {}
  void Dispatch(ClientSession& s, const fix::FixPacket& msg, std::string_view type, fix::FixPacket& scratch) override;
  static constexpr const char* kVersion = "1.0.0.1";

 private:
  RelayContext& ctx_;
};

}  // namespace kx::relay
