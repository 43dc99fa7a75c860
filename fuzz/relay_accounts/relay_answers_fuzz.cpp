// What servers and a client send, fed to the account side of the relay: every line of the input
// is one message, "s0"/"s1" + a message from account 0 or 1 as its link hands it over, or
// "c" + TYPE + SOH + body fields from the logged-in client. A first line "t" + TYPE gives the
// servers' login answers that trade type (else "0"). Nothing may crash, hang or leak,
// whatever the fields, counts, query numbers and orders.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/Clock.h"
#include "relay/accounts/AccountRelay.h"
#include "relay/testing/ClientHarness.h"

namespace {

using namespace kx::relay;

// One queue per account of what its link hands over on the next Recv: index 0 serves account "a1",
// index 1 serves "a2". Login answers and "s" lines are appended here.
std::deque<std::string> g_inbox[2];
// Counts NewLink calls so that successive links alternate between the two Link slots; a third link
// reuses slot 0.
int g_links = 0;
// Trade type written into field 11002 of every login answer; reset to "0" at the start of each run
// and replaced by a leading "t" line.
std::string g_tradeType = "0";
struct Link { int index; };
Link g_link[2] = {{0}, {1}};

void* NewLink(bool) { return &g_link[g_links++ % 2]; }
int DelLink(void*) { return 1; }
// Routes a link to inbox 1 when the sender's second character is '2' (as in "a2"), otherwise to
// inbox 0, so each account reads only its own queue.
int Set(void* h, const char* sender, const char*, int, int) {
  static_cast<Link*>(h)->index = sender[1] == '2' ? 1 : 0;
  return 0;
}
int Init(void*, const char*, int) { return 0; }
// Queues a login answer (10901=Y, the link's account, the current trade type) so the relay sees
// the login accepted on its next receive pass.
int Login(void* h, const char*) {
  int i = static_cast<Link*>(h)->index;
  std::string acct = i ? "a2" : "a1";
  g_inbox[i].push_back("8=FIX.4.2\x01" "9=0\x01" "35=A\x01" "10901=Y\x01" "10001=" + acct + "\x01" "11002=" + g_tradeType + "\x01");
  return 0;
}
int Send(void*, const char*, const char*) { return 0; }
int RecvA(void*) { return -1; }
// Copies at most 4095 bytes plus the terminating NUL, 4096 bytes in all; an empty queue returns
// -1.
int Recv(void* h, char* buf) {
  auto& q = g_inbox[static_cast<Link*>(h)->index];
  if (q.empty()) return -1;
  std::string m = q.front().substr(0, 4095);
  q.pop_front();
  std::memcpy(buf, m.c_str(), m.size() + 1);
  return static_cast<int>(m.size());
}
int State(void*) { return 3; }
void Nothing() {}
void Test(const char*) {}

// Four rounds, each letting both accounts send while SendCycle returns true (at most 64 times, so
// a cycle that never stops cannot hang), then one receive and one poll pass; answers queued in one
// round are picked up in a later one.
void Pump(AccountRelay& r) {
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 2; ++i)
      for (int n = 0; n < 64 && r.SendCycle(i); ++n) {}
    r.RecvPass();
    r.PollPass();
  }
}

// "tag=value" fields separated by SOH.
testing::Fields FieldsOf(std::string_view body) {
  // Pieces without '=' or with an empty tag are dropped; "1=a\x01bad\x01=z\x012=" gives (1,a) and
  // (2,"").
  testing::Fields out;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\x01', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view f = body.substr(start, end - start);
    size_t eq = f.find('=');
    if (eq != std::string_view::npos && eq > 0) out.emplace_back(std::string(f.substr(0, eq)), std::string(f.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Created once per process and kept across runs.
  static std::string dir = [] {
    char tmpl[] = "/tmp/relayfuzzXXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  static LinkApi api = [] {
    LinkApi a;
    a.sslInit = Nothing; a.newLink = NewLink; a.delLink = DelLink; a.login = Login; a.set = Set;
    a.init = Init; a.send = Send; a.getRecvBuffA = RecvA; a.recvBuff = Recv; a.getState = State; a.test = Test;
    return a;
  }();
  // Cleared each run so queued messages and the link count from the previous input do not leak
  // into this one.
  g_inbox[0].clear();
  g_inbox[1].clear();
  g_links = 0;
  RelayConfig cfg;
  for (int i = 1; i <= 2; ++i) {
    AccountConfig a;
    a.account = "a" + std::to_string(i);
    a.password = "p";
    a.futuresType = 8001;
    cfg.accounts.push_back(a);
  }
  MsgTypeTable types;
  BrokerAuthList auth;
  testing::ClientHarness hub;
  AccountRelay relay(api, hub, hub.manualClock(), cfg, types, auth, dir);
  hub.SetDispatcher(&relay);
  std::string_view in(reinterpret_cast<const char*>(data), size);
  g_tradeType = "0";
  // Keeps at most four characters after 't': for "t12345\n" eol is 6, min(6,5)-1 is 4, giving
  // "1234"; "t\n" gives an empty type.
  if (!in.empty() && in[0] == 't') {
    const size_t eol = in.find('\n');
    g_tradeType = std::string(in.substr(1, std::min<size_t>(eol == std::string_view::npos ? in.size() : eol, 5) - 1));
    in.remove_prefix(eol == std::string_view::npos ? in.size() : eol + 1);
  }
  // The client logs in as "a1" and is pumped before any line is replayed.
  const ClientRef client = hub.Connect();
  hub.Deliver(client, "A", {{"10001", "a1"}, {"10002", "p"}, {"10444", "1"}});
  Pump(relay);
  size_t start = 0;
  while (start < in.size()) {
    size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(start, end - start);
    start = end + 1;
    // line[1] & 1 picks the account, so '0' and '1' map to 0 and 1; lines of two characters or
    // fewer are ignored.
    if (line.size() > 2 && line[0] == 's') {
      g_inbox[line[1] & 1].emplace_back(line.substr(2));
    } else if (line.size() > 1 && line[0] == 'c') {
      size_t soh = line.find('\x01');
      // A missing SOH or one right after 'c' leaves no type, so the line is skipped without a
      // pump.
      if (soh == std::string_view::npos || soh == 1) continue;
      hub.Deliver(client, line.substr(1, soh - 1), FieldsOf(line.substr(soh + 1)));
    }
    Pump(relay);
    // Drains what the relay sent the client so it does not pile up over long inputs.
    hub.TakeSent(client);
  }
  hub.Disconnect(client);
  Pump(relay);
  return 0;
}
