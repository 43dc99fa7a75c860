/*
 * Fakes for the account side's two seams. Plain functions installed through FakeLinks::Api act as
 * the link library; they reach the test's FakeLinks through the static current pointer and answer
 * from each account's scripted FakeServer. RecordingPort acts as the client hub and records what
 * each registered client receives and how it is ended. The fixture ties these together: Make
 * builds the relay, Send dispatches a client message on the test thread, Pump turns the send
 * cycles and the receive pass, and Take/OfType hand back recorded messages a batch at a time.
 */
#include "AccountFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/Encoding.h"

namespace kx::relay::testing {

// Every fake link function dereferences this pointer, so they may run only while a fixture is
// alive; the constructor sets it and the destructor clears it.
FakeLinks* FakeLinks::current = nullptr;

namespace {

// Every '|' becomes SOH, so no field written this way can contain a '|' of its own.
std::string Pipes(std::string s) {
  for (char& c : s)
    if (c == '|') c = '\x01';
  return s;
}

// Segments without '=' are dropped, and the value starts after the first '='. Repeated tags are
// kept in order, so Msg::Get returns the first one.
Msg Parse(std::string_view text) {
  Msg m;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\x01', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view f = text.substr(start, end - start);
    size_t eq = f.find('=');
    if (eq != std::string_view::npos) m.fields.emplace_back(std::string(f.substr(0, eq)), std::string(f.substr(eq + 1)));
    start = end + 1;
  }
  return m;
}

FakeLink* Of(void* h) { return static_cast<FakeLink*>(h); }

// The fixture owns each link through links; the returned handle stays valid until Reset clears
// that vector. The bool argument is ignored.
void* NewLink(bool) {
  auto l = std::make_unique<FakeLink>();
  FakeLink* p = l.get();
  FakeLinks::current->links.push_back(std::move(l));
  return p;
}
// The link is marked deleted rather than freed. SentTo can still see its requests, and any later
// send or receive on the handle is reported as a test failure.
int DelLink(void* h) {
  Of(h)->deleted = true;
  Of(h)->state = 0;
  ++FakeLinks::current->deletes;
  return 1;
}
// The sender becomes the link's account name, which keys both the servers map and Live lookups.
int Set(void* h, const char* sender, const char*, int, int) {
  Of(h)->account = sender;
  return 0;
}
int Init(void* h, const char* host, int port) {
  Of(h)->host = host;
  Of(h)->port = port;
  return 0;
}
// servers[] creates a default FakeServer for an unscripted account, and that default accepts.
// duringLogin runs inside the call, before the answer is queued. With loginResult 'Y' the answer
// carries 10902=0 and 10903=OK; otherwise it carries -5 and bad.
int Login(void* h, const char* body) {
  FakeLink& l = *Of(h);
  FakeServer& s = FakeLinks::current->servers[l.account];
  if (s.duringLogin) s.duringLogin();
  if (s.answerLogin) {
    std::string extra = s.loginAnswer.empty() ? "10001=" + l.account + "|11002=0|10011=1|10473=5|" : s.loginAnswer;
    l.inbox.push_back(LinkMessage("A", l.account, std::string("10901=") + s.loginResult + "|10902=" +
                                                      (s.loginResult == 'Y' ? "0" : "-5") + "|10903=" +
                                                      (s.loginResult == 'Y' ? "OK" : "bad") + "|" + extra));
  }
  // The link reports state 3 only when the call succeeds and the result is 'Y'; every other
  // outcome leaves it at 0.
  l.state = s.loginRc >= 0 && s.loginResult == 'Y' ? 3 : 0;
  return s.loginRc;
}
// A negative sendRc returns before anything is recorded. The type is put first as tag 35 so
// Msg::type() works. The request is stored before answer runs, so an exception thrown by the
// script leaves the request recorded and propagates out of the call.
int SendFn(void* h, const char* body, const char* type) {
  FakeLink& l = *Of(h);
  if (l.deleted) ADD_FAILURE() << "send on a deleted link";
  FakeServer& s = FakeLinks::current->servers[l.account];
  if (s.sendRc < 0) return s.sendRc;
  Msg m = Parse(body);
  m.fields.insert(m.fields.begin(), {"35", type});
  l.sent.push_back(m);
  if (s.answer)
    for (std::string& a : s.answer(type, m)) l.inbox.push_back(std::move(a));
  return 0;
}
int GetRecvBuffA(void*) { return -1; }
// An empty inbox returns -1. Otherwise the oldest message is copied with its terminating NUL and
// its length without the NUL is returned. throwOnRecv makes every call throw until it is cleared.
int RecvBuff(void* h, char* buf) {
  FakeLink& l = *Of(h);
  if (l.deleted) ADD_FAILURE() << "receive on a deleted link";
  if (l.throwOnRecv) throw std::runtime_error("recv fault");
  if (l.inbox.empty()) return -1;
  std::string m = std::move(l.inbox.front());
  l.inbox.pop_front();
  std::memcpy(buf, m.c_str(), m.size() + 1);
  return static_cast<int>(m.size());
}
int GetState(void* h) { return Of(h)->state; }
void SslInit() {}
void Test(const char*) {}

}  // namespace

// pipeBody must end with '|', since tag 52 is appended directly after it.
std::string LinkMessage(const std::string& type, const std::string& account, const std::string& pipeBody) {
  return Pipes("8=FIX.4.2|9=0|35=" + type + "|49=0004|56=" + account + "|34=1|" + pipeBody + "52=20260302-10:00:00|10=000|");
}

LinkApi FakeLinks::Api() {
  LinkApi a;
  a.sslInit = SslInit;
  a.newLink = NewLink;
  a.delLink = DelLink;
  a.login = Login;
  a.set = Set;
  a.init = Init;
  a.send = SendFn;
  a.getRecvBuffA = GetRecvBuffA;
  a.recvBuff = RecvBuff;
  a.getState = GetState;
  a.test = Test;
  return a;
}

// Returns the first link of the account that is not yet deleted, or nullptr when every link of the
// account has been deleted or none exists.
FakeLink* FakeLinks::Live(const std::string& account) {
  for (auto& l : links)
    if (l->account == account && !l->deleted) return l.get();
  return nullptr;
}

// Deleted links count too, visited in creation order; an empty type selects every request.
std::vector<Msg> FakeLinks::SentTo(const std::string& account, const std::string& type) {
  std::vector<Msg> out;
  for (auto& l : links)
    if (l->account == account)
      for (auto& m : l->sent)
        if (type.empty() || m.type() == type) out.push_back(m);
  return out;
}

size_t FakeLinks::LiveCount() const {
  size_t n = 0;
  for (auto& l : links) n += !l->deleted;
  return n;
}

// A process-wide counter gives each client a distinct connection number starting at 1, so two
// clients in the same slot still have different ClientRefs.
TestClient::TestClient() : connection([] {
  static std::atomic<uint32_t> next{0};
  return ++next;
}()) {}

// Only clients added through Register are found; the fixture's Send registers each client it
// dispatches for.
TestClient* RecordingPort::Find(ClientRef ref) const {
  auto it = clients_.find(Key(ref));
  return it == clients_.end() ? nullptr : it->second;
}

// An unknown ref returns false and records nothing; fields are copied from the view, indexed from
// 1.
bool RecordingPort::Send(ClientRef ref, const fix::FixPacket& built) {
  TestClient* c = Find(ref);
  if (!c) return false;
  fix::MsgView v = fix::View(built);
  Msg m;
  for (size_t i = 1; i <= v.count; ++i) m.fields.emplace_back(std::string(v.Tag(i)), std::string(v.Value(i)));
  received[c].push_back(std::move(m));
  return true;
}

// The group size is recorded once before its messages, so sequences shows which messages were
// queued as one group.
bool RecordingPort::SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t n) {
  if (!Find(ref)) return false;
  sequences.push_back(n);
  for (size_t i = 0; i < n; ++i) Send(ref, *built[i]);
  return true;
}

// AfterAnswers goes to closedDelayed with kDelayedClose; every other mode goes to ended with
// kDisconnecting. The login tests check exactly these states.
void RecordingPort::End(ClientRef ref, EndMode mode) {
  TestClient* c = Find(ref);
  if (!c) return;
  if (mode == EndMode::AfterAnswers) {
    closedDelayed.push_back(c);
    c->state = kDelayedClose;
  } else {
    ended.push_back(c);
    c->state = kDisconnecting;
  }
}

// An unregistered ref is reported as already disconnecting.
SessionState RecordingPort::State(ClientRef ref) const {
  TestClient* c = Find(ref);
  return c ? static_cast<SessionState>(c->state.load()) : kDisconnecting;
}

// Succeeds only from kLoginUnderWay, which the fixture's Send sets for an "A" message. A second
// call finds kLoggedIn and returns false.
bool RecordingPort::SetLoggedIn(ClientRef ref) {
  TestClient* c = Find(ref);
  int expected = kLoginUnderWay;
  return c && c->state.compare_exchange_strong(expected, kLoggedIn);
}

namespace {
// The client link the dispatcher gets for one message.
class TestLink final : public IClientLink {
 public:
  // Built on the stack for each dispatched message; it holds references only.
  TestLink(RecordingPort& port, TestClient& c) : port_(port), c_(c) {}
  ClientRef ref() const override { return c_.ref(); }
  SessionState state() const override { return static_cast<SessionState>(c_.state.load()); }
  std::string name() const override { return c_.name; }
  uint8_t permission() const override { return c_.permission; }
  void SetIdentity(std::string_view name, uint8_t permission) override {
    // Names longer than 12 characters are cut to 12.
    c_.name = std::string(name.substr(0, 12));
    c_.permission = permission;
  }
  bool SetLoggedIn() override { return port_.SetLoggedIn(c_.ref()); }
  bool Send(const fix::FixPacket& built) override { return port_.Send(c_.ref(), built); }
  bool SendSequence(const fix::FixPacket* const* built, size_t count) override {
    return port_.SendSequence(c_.ref(), built, count);
  }
  void End(EndMode mode) override { port_.End(c_.ref(), mode); }

 private:
  RecordingPort& port_;
  TestClient& c_;
};
}  // namespace

// Log lines are recorded in GBK, so the UTF-8 needle is converted before the substring search.
bool RecordingPort::LogHas(const std::string& utf8) const {
  const std::string gbk = platform::Utf8ToGbk(utf8);
  for (const std::string& l : log)
    if (l.find(gbk) != std::string::npos) return true;
  return false;
}

// current must be set before any relay exists. mkdtemp fills in the template in place, and dir_
// ends with '/' so paths can be appended directly. The two test clients get slots 1 and 2.
AccountFixture::AccountFixture() {
  FakeLinks::current = &links_;
  char tmpl[] = "/tmp/relayacctXXXXXX";
  dir_ = std::string(mkdtemp(tmpl)) + "/";
  c1_.id = 1;
  c2_.id = 2;
}

AccountFixture::~AccountFixture() {
  // The relay goes first, while current still points at links_, so the link calls it makes as it
  // is destroyed still work.
  relay_.reset();
  FakeLinks::current = nullptr;
  std::filesystem::remove_all(dir_);
}

// The relay is dropped before the links it holds handles to. The server scripts and cfg_ are
// cleared so the next case starts from defaults and Make adds fresh accounts.
void AccountFixture::Reset() {
  relay_.reset();
  links_.servers.clear();
  links_.links.clear();
  links_.deletes = 0;
  port_.received.clear();
  port_.sequences.clear();
  port_.closedDelayed.clear();
  port_.ended.clear();
  port_.log.clear();
  port_.onLog = nullptr;
  port_.events.clear();
  taken_.clear();
  cfg_ = {};
}

// Accounts are added only while cfg_ holds fewer than n, so a second Make keeps earlier entries
// and their edits. For n=2 this gives a1/p1 on port 18601 and a2/p2 on port 18602. api is static
// so it outlives this call, and it is refilled on every Make.
void AccountFixture::Make(int n, AccountRelayOptions opts) {
  for (int i = 1; i <= n; ++i) {
    AccountConfig a;
    a.account = "a" + std::to_string(i);
    a.password = "p" + std::to_string(i);
    a.address = "127.0.0.1";
    a.port = 18600 + i;
    a.futuresType = 8001;
    a.broker = "0001";
    if (cfg_.accounts.size() < static_cast<size_t>(n)) cfg_.accounts.push_back(a);
  }
  static LinkApi api;
  api = links_.Api();
  relay_ = std::make_unique<AccountRelay>(api, port_, clock_, cfg_, types_, auth_, dir_, opts);
}

// The state is set to kLoginUnderWay before dispatch because SetLoggedIn succeeds only from that
// state. Dispatch runs on the test thread, so an answer the relay gives without asking an account
// is recorded before Send returns.
void AccountFixture::Send(TestClient& s, const std::string& type, const std::string& pipeFields) {
  fix::FixPacket p;
  fix::BeginMessage(p, type, "client", "0003", {2026, 3, 2, 10, 0, 0});
  std::string f = Pipes(pipeFields);
  AddBody(p, f);
  ASSERT_TRUE(fix::FinishMessage(p));
  if (type == "A") s.state = kLoginUnderWay;
  port_.Register(s);
  fix::FixPacket scratch;
  TestLink link(port_, s);
  relay_->Dispatch(link, p, type, scratch);
}

// Each round drains every send thread's cycle, runs one extra cycle per thread, then one receive
// pass. It stops at the first round where nothing moved. The 100-round bound turns a relay that
// never settles into a test failure instead of a hang.
void AccountFixture::Pump() {
  for (int round = 0; round < 100; ++round) {
    bool moved = false;
    for (int i = 0; i < AccountRelay::kThreads; ++i)
      while (relay_->SendCycle(i)) moved = true;
    for (int i = 0; i < AccountRelay::kThreads; ++i) relay_->SendCycle(i);  // supervision
    moved = relay_->RecvPass() > 0 || moved;
    if (!moved) return;
  }
  ADD_FAILURE() << "the relay kept moving";
}

// Uses a1's credentials; the login tests show that every account is logged in either way. An empty
// Msg is returned when no answer came, so the caller goes on after the failed expectation.
Msg AccountFixture::LogIn(TestClient& c, const std::string& perm) {
  Send(c, "A", "10001=a1|10002=p1|10444=" + perm + "|");
  Pump();
  auto a = OfType(c, "A");
  EXPECT_EQ(a.size(), 1u);
  return a.empty() ? Msg{} : a.back();
}

// taken_ holds, per client, how many messages were already handed out; operator[] starts it at
// zero. With 5 messages recorded, the first call returns all 5 and the next returns only those
// that arrived since.
std::vector<Msg> AccountFixture::Take(TestClient& c) {
  auto& all = port_.received[&c];
  std::vector<Msg> out(all.begin() + static_cast<long>(taken_[&c]), all.end());
  taken_[&c] = all.size();
  return out;
}

// Consumes every new message, including those of other types, so they are gone from later Take
// calls.
std::vector<Msg> AccountFixture::OfType(TestClient& c, const std::string& type) {
  std::vector<Msg> out;
  for (Msg& m : Take(c))
    if (m.type() == type) out.push_back(m);
  return out;
}

// Replaces the account's answer script. Each answer echoes the request's 10908. seq sends a header
// with 10029 equal to rows and then that many row messages, so rows=2 for "11300" gives three
// "11350" messages. The "12700" and "11700" answers ignore rows, and "11700" also queues a "16850"
// message after its answer.
void AccountFixture::AnswerQueries(const std::string& account, int rows) {
  links_.servers[account].answer = [account, rows](const std::string& type, const Msg& m) {
    std::vector<std::string> out;
    const std::string q = "10908=" + m.Get("10908") + "|";
    auto seq = [&](const std::string& answer, const std::string& row) {
      out.push_back(LinkMessage(answer, account, "10901=Y|10902=0|10903=OK|" + q + "10029=" + std::to_string(rows) + "|"));
      for (int i = 0; i < rows; ++i) out.push_back(LinkMessage(answer, account, q + row));
    };
    if (type == "11200")
      out.push_back(LinkMessage("11250", account, "10901=Y|10902=0|10903=OK|" + q + "10014=100.5|16048=7|10378=2|"));
    if (type == "11300") seq("11350", "10030=1|10040=c|10035=cu2606|10038=1|10090=2|");
    if (type == "11400") seq("11450", "10030=1|10051=n1|10035=cu2606|10038=1|");
    if (type == "11500") seq("11550", "10030=1|10051=n1|10064=f1|");
    if (type == "13200") seq("13250", "10209=line|");
    if (type == "12700")
      out.push_back(LinkMessage("12750", account, "10901=Y|10902=0|10903=OK|10908=1|10029=1|")),
          out.push_back(LinkMessage("12750", account, "10908=1|10030=1|10040=T" + account + "|10145=1|"));
    if (type == "11700")
      out.push_back(LinkMessage("11750", account, "10901=Y|10902=0|10903=OK|10051=o1|10067=" + m.Get("10067") + "|")),
          out.push_back(LinkMessage("16850", account, "10051=o1|10053=3|"));
    return out;
  };
}

}  // namespace kx::relay::testing
