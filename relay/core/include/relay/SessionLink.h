// The socket side's IClientLink: one session record seen through the dispatcher's interface,
// made on the worker's stack for the duration of one Dispatch call.
#pragma once
#include <string>

#include "relay/ClientLink.h"
#include "relay/ClientSession.h"
#include "relay/RelayContext.h"

namespace kx::relay {

class SessionLink final : public IClientLink {
 public:
  SessionLink(RelayContext& ctx, ClientSession& s) : ctx_(ctx), s_(s), ref_(s.Ref()) {}
  ClientRef ref() const override { return ref_; }
  SessionState state() const override { return static_cast<SessionState>(s_.state.load()); }
  std::string name() const override;
  uint8_t permission() const override { return s_.permission.load(); }
  void SetIdentity(std::string_view name, uint8_t permission) override;
  bool SetLoggedIn() override { return ctx_.SetLoggedIn(ref_); }
  bool Send(const fix::FixPacket& built) override { return ctx_.Send(ref_, built); }
  bool SendSequence(const fix::FixPacket* const* built, size_t count) override {
    return ctx_.SendSequence(ref_, built, count);
  }
  void End(EndMode mode) override { ctx_.End(ref_, mode); }

 private:
  RelayContext& ctx_;
  ClientSession& s_;
  const ClientRef ref_;
};

}  // namespace kx::relay
