/*
 * Holds the session admission rules and the stub dispatcher. The stub answers a login with a fixed
 * acceptance reply and marks the session logged in, answers a test request with a heartbeat that
 * echoes its id, ends the connection on a logout, and logs any other type except a heartbeat. It
 * remembers one logged-in client as a packed ref and logs when that client's connection ends.
 */
#include <string>

#include "protocol/Catalogue.h"
#include "relay/LogEscape.h"
#include "relay/RelayTexts.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay {

namespace tag = catalogue::tag;

namespace {
// A valid ref has a nonzero connection number, so its packed form is never 0, the value meaning
// none.
uint64_t Packed(ClientRef r) { return (static_cast<uint64_t>(r.slot) << 32) | r.connection; }
}  // namespace

Admission AdmitClientMessage(SessionState state, std::string_view type) {
  if (type == "A") return state == kConnected ? Admission::StartLogin : Admission::AlreadyLoggedIn;
  // A heartbeat passes in any state, other types only when logged in; "D" from a connection that
  // has not logged in gives NotLoggedIn.
  if (type == "0" || state == kLoggedIn) return Admission::Dispatch;
  return Admission::NotLoggedIn;
}

void StubDispatcher::Dispatch(IClientLink& client, const fix::FixPacket& msg, std::string_view type,
                              fix::FixPacket& scratch) {
  if (type == "A") {
    std::string_view perm = fix::GetField(msg, tag::kPermission);
    // Only the first character counts: "7x" gives level 7, while an empty or non-digit value gives
    // 0.
    const uint8_t level = !perm.empty() && perm[0] >= '0' && perm[0] <= '9' ? static_cast<uint8_t>(perm[0] - '0') : 0;
    client.SetIdentity(fix::GetField(msg, tag::kAccount), level);
    const std::string name = client.name();
    fix::BeginReply(scratch, "A", true, name, "OK", "0", hub_.Now());
    fix::AddField(scratch, tag::kAccount, name);
    fix::AddField(scratch, tag::kRelayVersion, kVersion);
    fix::AddField(scratch, tag::kTradeType, "41");
    fix::AddField(scratch, tag::kStatementConfirmed, "1");
    fix::FinishMessage(scratch);
    client.SetLoggedIn();
    // Only one ref is kept, so a later login replaces it.
    loggedIn_ = Packed(client.ref());
    hub_.Event(" [" + EscapeForLog(name) + "]");
    client.Send(scratch);
  } else if (type == "1") {
    fix::BeginMessage(scratch, "0", "0003", client.name(), hub_.Now());
    fix::AddField(scratch, tag::kTestReqId, fix::GetField(msg, tag::kTestReqId));
    fix::FinishMessage(scratch);
    client.Send(scratch);
  } else if (type == "5") {
    // A logout ends the connection at once instead of leaving the slot held.
    hub_.Log(std::string(text::kClientLogout) + EscapeForLog(client.name()));
    client.End(EndMode::Now);
  } else if (type != "0") {
    std::string line(text::kUnhandledRequest);
    line.append(EscapeForLog(type)).append("]");
    hub_.Log(line);
  }
}

void StubDispatcher::OnClientEnded(ClientRef ref, std::string_view) {
  uint64_t me = Packed(ref);
  // The stored ref is cleared and the line logged only when the ended connection is the one
  // remembered.
  if (loggedIn_.compare_exchange_strong(me, 0)) hub_.Log(text::kLoggedClientGone);
}

}  // namespace kx::relay
