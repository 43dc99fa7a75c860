#include <cstring>
#include <string>

#include "protocol/Catalogue.h"
#include "relay/RelayContext.h"
#include "relay/RelayTexts.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay {

namespace tag = catalogue::tag;

void StubDispatcher::Dispatch(ClientSession& s, const fix::FixPacket& msg, std::string_view type,
                              fix::FixPacket& scratch) {
  if (type == "A") {
    std::string_view account = fix::GetField(msg, tag::kAccount);
    size_t n = account.size() < 12 ? account.size() : 12;
    {
      // The send thread may read the name of a session still logging in (its time-out line).
      platform::Lock g(s.lock);
      std::memcpy(s.name, account.data(), n);
      s.name[n] = '\0';
    }
    std::string_view perm = fix::GetField(msg, tag::kPermission);
    s.permission = perm.empty() ? 0 : static_cast<uint8_t>(perm[0]);
    fix::BeginReply(scratch, "A", true, s.name, "OK", "0", ctx_.Now());
    fix::AddField(scratch, tag::kAccount, s.name);
    fix::AddField(scratch, tag::kRelayVersion, kVersion);
    fix::AddField(scratch, tag::kTradeType, "41");
    fix::AddField(scratch, tag::kStatementConfirmed, "1");
    fix::FinishMessage(scratch);
    s.state = kLoggedIn;
    ctx_.loggedInClient = s.id;
    ctx_.connectionEvents.Write(std::string(" [") + s.name + "]");
    ctx_.QueueToClient(s, scratch);
  } else if (type == "1") {
    fix::BeginMessage(scratch, "0", "0003", s.name, ctx_.Now());
    fix::AddField(scratch, tag::kTestReqId, fix::GetField(msg, tag::kTestReqId));
    fix::FinishMessage(scratch);
    ctx_.QueueToClient(s, scratch);
  } else if (type == "5") {
    // A logout ends the connection at once instead of leaving the slot held.
    ctx_.Log2(text::kClientLogout, s.name);
    s.state = kDisconnecting;
    ctx_.ShutdownSocket(s);
  } else if (type != "0") {
    std::string line(text::kUnhandledRequest);
    line.append(type).append("]");
    ctx_.Log(line);
  }
}

}  // namespace kx::relay
