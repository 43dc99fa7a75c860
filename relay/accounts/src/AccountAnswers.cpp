// The answer thread: every message the accounts' links deliver, login completion and the
// merging of fanned-out queries into one answer sequence per query.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/AccountTexts.h"
#include "relay/accounts/UpkeepTexts.h"

namespace kx::relay {

namespace t = acct_text;

namespace {

// Copies the view into an owned string, so the text outlives the packet buffer that recvPacket_
// reuses for the next message.
std::string Str(std::string_view v) { return std::string(v); }
// Walks every indexed field from 1 to count and stops at the first match. This tells a field that
// is present but empty apart from one that is missing, which GetField alone cannot do, since both
// give an empty view.
bool Has(const fix::FixPacket& m, std::string_view tag) {
  fix::MsgView v = fix::View(m);
  for (size_t i = 1; i <= v.count; ++i)
    if (v.Tag(i) == tag) return true;
  return false;
}
// Keeps at most n characters; shorter text is kept whole. For example, Cut("ABCD", 3) gives "ABC"
// and Cut("AB", 3) gives "AB".
std::string Cut(std::string_view v, size_t n) { return Str(v.substr(0, n)); }

// Kept fields of each merged row kind, in the order they go to the client.
constexpr std::string_view kPositionTags[] = {"10030", "10040", "10035", "10038", "10036", "10088",
                                              "10090", "10087", "10089", "10140", "10206", "10027",
                                              "10301", "10043", "10086", "10041", "10024"};
// Rows walks these arrays in order and EmitRows sends row fields in the same order, so a tag's
// position here is its position in the client's message.
constexpr std::string_view kOrderTags[] = {"10030", "10040", "10051", "10062", "10035", "10208",
                                           "10331", "10038", "10039", "10036", "10057", "10059",
                                           "10061", "10063", "10058", "10053"};
constexpr std::string_view kFillTags[] = {"10030", "10040", "10051", "10064", "10035", "10012", "10093",
                                          "10038", "10039", "10059", "10060", "10036", "10062", "10331"};

using Seq = std::vector<std::unique_ptr<fix::FixPacket>>;

}  // namespace

// Returns a copy taken under clientLock. The name may change once the lock is dropped, so callers
// build messages with the snapshot they got.
std::string AccountRelay::ClientName() {
  platform::Lock g(st_.clientLock);
  return st_.clientName;
}

// Empty unless the client's session is logged in or its login is under way. Callers hold
// clientLock, so the ref cannot change between this check and the send that uses it.
ClientRef AccountRelay::LiveClient() {
  // Caller holds clientLock.
  const ClientRef c = st_.client;
  if (!c.valid()) return ClientRef{};
  const SessionState s = port_.State(c);
  return s == kLoggedIn || s == kLoginUnderWay ? c : ClientRef{};
}

// Returns whether the message was handed to the client; most callers ignore the result.
bool AccountRelay::ToClient(const fix::FixPacket& p) {
  platform::Lock g(st_.clientLock);
  const ClientRef c = LiveClient();
  // Nothing but its login answer reaches a client whose login is still under way.
  return c.valid() && port_.State(c) == kLoggedIn && port_.Send(c, p);
}

// The pointer array is built before the lock is taken. Unlike ToClient, this also sends to a
// client whose login is still under way, because LiveClient admits that state and no second check
// is made.
bool AccountRelay::SequenceToClient(const Seq& seq) {
  std::vector<const fix::FixPacket*> ptrs;
  for (const auto& p : seq) ptrs.push_back(p.get());
  platform::Lock g(st_.clientLock);
  const ClientRef c = LiveClient();
  return c.valid() && port_.SendSequence(c, ptrs.data(), ptrs.size());
}

// The code is returned unchanged unless the account's login set contractFlag and the exchange is
// empty or "1". Only then is it expanded with the current local year.
std::string AccountRelay::ContractForClient(const AccountSession& a, std::string_view code,
                                            std::string_view exchange) const {
  if (!a.contractFlag) return Str(code);
  if (!exchange.empty() && exchange != "1") return Str(code);
  return ExpandContract(code, clock_.Local().year);
}

void AccountRelay::HandleGuarded(AccountSession& a, const fix::FixPacket& m) {
  try {
    Handle(a, m);
  } catch (const std::exception& e) {
    // The message is dropped; the thread goes on with the next.
    port_.Log(std::string(t::kHandleError) + Str(fix::View(m).Value(3)) + "] " + e.what());
  } catch (...) {
    // Anything that is not a std::exception is logged with "?" where the text would be.
    port_.Log(std::string(t::kHandleError) + Str(fix::View(m).Value(3)) + "] ?");
  }
}

// For each account, first empties what the send thread took off links it deleted, then reads the
// live link. The drained messages came from an older link, so they are handled before what the
// current link delivers. Returns how many messages were taken, stale ones included.
int AccountRelay::RecvPass() {
  int handled = 0;
  for (auto& ap : st_.accounts) {
    AccountSession& a = *ap;
    // Used only to name the link in the error log; it stays null if the exception came before any
    // read.
    void* lastLink = nullptr;
    try {
      for (;;) {
        // Entries are popped one at a time under the account lock and handled outside it. The
        // account lock is a leaf, and handlers take the main and query locks.
        Drained d;
        {
          platform::Lock g(a.lock);
          if (a.drained.empty()) break;
          d = std::move(a.drained.front());
          a.drained.pop_front();
        }
        ++handled;
        // What a link of an ended client session leaves is nobody's now.
        if (d.gen != a.gen.load()) continue;
        // A kLinkGone entry carries no message. It marks where in the drained order the link was
        // deleted, and LinkGone settles the tracker and the merges for it.
        if (d.kind == Drained::kLinkGone) {
          LinkGone(a, d);
          continue;
        }
        // The bytes are copied into the shared receive packet and indexed again; a message that
        // does not index is dropped without a word.
        std::memcpy(recvPacket_.data, d.bytes.data(), d.bytes.size());
        recvPacket_.Clear();
        recvPacket_.used() = static_cast<uint16_t>(d.bytes.size());
        if (fix::IndexFields(recvPacket_) == 0) HandleGuarded(a, recvPacket_);
      }
      // A capped drain per account, so one busy account cannot starve the others.
      for (uint32_t k = 0; k < opts_.drainCap; ++k) {
        int n;
        bool stale;
        {
          platform::Lock g(a.lock);
          if (!a.link) break;
          lastLink = a.link;
          n = api_.recvBuff(a.link, recvPacket_.data);
          stale = a.linkGen != a.gen.load();
        }
        // Zero or less ends this account's drain for the pass; the next pass reads on.
        if (n <= 0) break;
        ++handled;
        // A link of an ended client session, not yet replaced: its answers are nobody's now.
        if (stale) continue;
        recvPacket_.Clear();
        // The length is clamped below 4096. For example, n = 5000 is recorded as 4095 used bytes.
        recvPacket_.used() = static_cast<uint16_t>(n < 4096 ? n : 4095);
        if (fix::IndexFields(recvPacket_) != 0) continue;
        HandleGuarded(a, recvPacket_);
      }
    } catch (const std::exception& e) {
      // The other accounts are still served in this pass.
      char link[32];
      std::snprintf(link, sizeof link, "%p", lastLink);
      port_.Log(std::string(t::kRecvError) + std::to_string(a.index) + "][" + link + "][" + e.what() + "]");
    }
  }
  return handled;
}

// Dispatches on the message type in field 3. Types not listed here are ignored. Forwarded types
// reach the client rewritten first, and some then also update relay state.
void AccountRelay::Handle(AccountSession& a, const fix::FixPacket& m) {
  const std::string type = Str(fix::View(m).Value(3));
  const std::string_view v = type;
  if (v == "13550" || v == "13450" || v == "12550") {
    Forward(a, m);
    // A 13550 is forwarded first and then also fed to ContractRow.
    if (v == "13550") ContractRow(a, m);
    return;
  }
  if (v == "17650" || v == "17750") return ContractParams(a, m);
  // The answer goes out under the client's own 10908 from its last 13300, read under the main
  // lock. A "Y" in 10901 then marks the account's statement as confirmed.
  if (v == "13350") {
    std::string id;
    {
      platform::Lock g(st_.mainLock);
      id = a.confirmClientId;
    }
    Forward(a, m, id);
    if (fix::GetField(m, "10901") == "Y") {
      platform::Lock g(st_.mainLock);
      a.statementConfirmed = true;
    }
    return;
  }
  // Order answers are logged with 10051 and 10062, forwarded, then passed to the tracker. The
  // client sees them even if tracking later drops them.
  if (v == "16850" || v == "11850" || v == "11950" || v == "12050") {
    port_.Log(std::string(t::kReceive) + type + "|10051=" + Str(fix::GetField(m, "10051")) + "|10062=" +
              Str(fix::GetField(m, "10062")));
    Forward(a, m);
    return TrackAnswer(a, m, v);
  }
  if (v == "11750" || v == "13750" || v == "12001") {
    port_.Log(std::string(t::kReceive) + type + "|10067=" + Str(fix::GetField(m, "10067")) + "|10051=" +
              Str(fix::GetField(m, "10051")));
    Forward(a, m);
    return TrackAnswer(a, m, v);
  }
  if (v == "A") return LoginAnswer(a, m);
  // The follow-up answer of a trade type "3" login, which LoginSucceeded leaves unanswered while
  // in the logged-in state. It is ignored once the account is answered or no longer logged in, so
  // a duplicate cannot count twice.
  if (v == "18012") {
    platform::Lock g(st_.mainLock);
    if (a.answered || (a.state.load() != kAcctLoggedIn)) return;
    if (fix::GetField(m, "10901") != "Y") LoginFailed(a, fix::GetField(m, "10903"), true);
    else LoginSucceeded(a, m);
    return CompletionCheck();
  }
  if (v == "18156") {
    platform::Lock g(st_.mainLock);
    const std::string_view n = fix::GetField(m, "10473");
    // A value that GetFieldInt reads as negative becomes "0"; otherwise up to 20 characters are
    // kept.
    a.value10473 = fix::GetFieldInt(n) >= 0 ? Cut(n, 20) : "0";
    return;
  }
  if (v == "12750") return Codes(a, m);
  if (v == "11250") return Funds(a, m);
  if (v == "11350") return Rows(a, m, kQueryPositions);
  if (v == "11450" || v == "17350") return Rows(a, m, kQueryOrders);
  if (v == "11550" || v == "17450") return Rows(a, m, kQueryFills);
  if (v == "13250") return Statement(a, m);
}

// Rebuilds the message for the client. The client's name replaces the account's, the account is
// named as channel, and the contract is expanded when 10035 is present. If the rewritten body no
// longer fits, only a log line results.
void AccountRelay::Forward(AccountSession& a, const fix::FixPacket& m, std::string_view clientId) {
  const std::string client = ClientName();
  const std::string contract = ContractForClient(a, fix::GetField(m, "10035"), fix::GetField(m, "10030"));
  Rewrite r;
  r.account = client;
  r.channel = a.cfg.account;
  r.hasContract = Has(m, "10035");
  r.contract = contract;
  r.queryNo = clientId;
  fix::FixPacket p;
  fix::BeginMessage(p, fix::View(m).Value(3), client, "0003", port_.Now());
  if (!AddBody(p, RewriteBody(fix::View(m), r)) || !fix::FinishMessage(p)) {
    // Rewritten for the client it no longer fits one message: said, not lost without a word.
    port_.Log(std::string(t::kTooWide) + Str(fix::View(m).Value(3)) + "][" + a.cfg.account + "][" +
              Str(fix::GetField(m, "10051")) + "]");
    return;
  }
  ToClient(p);
}

// --- Login answers and completion (main lock).

void AccountRelay::LoginAnswer(AccountSession& a, const fix::FixPacket& m) {
  platform::Lock g(st_.mainLock);
  const int s = a.state.load();
  // An answer that arrives when no login is awaited is handled here. A second answer to an
  // answered, logged-in account is ignored. Any other state is taken as a failure, counted as a
  // refusal only when 10901 is not "Y".
  if (s != kAcctLoginQueued && s != kAcctLoginSent) {
    if (s == kAcctLoggedIn && a.answered) {
      port_.Log(" [" + a.cfg.account + t::kLoginAnswerIgnored);
      return;
    }
    port_.Log(t::kDisconnected);
    LoginFailed(a, fix::GetField(m, "10903"), fix::GetField(m, "10901") != "Y");
  } else if (fix::GetField(m, "10901") != "Y") {
    LoginFailed(a, fix::GetField(m, "10903"), true);
  } else if (fix::GetField(m, "10001") != a.cfg.account) {
    port_.Log(" [" + a.cfg.account + "] [" + std::to_string(a.index) + t::kLoginAnswerWrong +
              Str(fix::GetField(m, "10001")) + "]");
    return;
  } else {
    LoginSucceeded(a, m);
  }
  CompletionCheck();
}

// Callers hold the main lock. The loop moves any state other than kAcctNoLink to kAcctDisconnect,
// retrying while the send thread changes it meanwhile. work wakes that thread, which deletes the
// link.
void AccountRelay::LoginFailed(AccountSession& a, std::string_view text, bool refused) {
  a.answered = true;
  int cur = a.state.load();
  while (cur != kAcctNoLink && !a.state.compare_exchange_weak(cur, kAcctDisconnect)) {}
  a.work.Set();
  a.statementConfirmed = false;
  a.tradeType = "0";
  // A server that refuses the login would refuse it again; retrying could lock the account. A
  // login whose answer came too late (the link already gone) is only a failed try.
  if (refused) {
    if (a.reloginAllowed) port_.Log(std::string(upkeep_text::kReloginStopped) + a.cfg.account);
    a.reloginAllowed = false;
    a.reloginUnderWay = false;
  }
  port_.Event(" [" + a.cfg.account + "] " + Str(text));
  // lastError keeps at most 100 characters plus the terminator. For example, a 150-character text
  // is cut to its first 100.
  const size_t n = text.size() < sizeof a.lastError - 1 ? text.size() : sizeof a.lastError - 1;
  if (n) std::memcpy(a.lastError, text.data(), n);  // a missing field is a view without data
  a.lastError[n] = '\0';
  // Set for any account's failure, whether refused or not, and never cleared here.
  st_.loginFailureSeen = true;
}

void AccountRelay::LoginSucceeded(AccountSession& a, const fix::FixPacket& m) {
  const bool followUp = fix::View(m).Value(3) == "18012";
  // A company code is taken only when it is a real one (1 or more).
  const int company = fix::GetFieldInt(fix::GetField(m, "10551"));
  // A code of 1 or more that differs replaces cfg.futuresType and sets changed. A present code
  // below 1 is only logged. A missing field leaves both untouched.
  if (company >= 1 && company != a.cfg.futuresType) {
    a.cfg.futuresType = company;
    a.changed = true;
  } else if (Has(m, "10551") && company < 1) {
    port_.Log(" [" + a.cfg.account + t::kCompanyIgnored + Str(fix::GetField(m, "10551")) + "]");
  }
  // The trade type, cut to 3 characters, drives everything below. For example, "5" means polled
  // and contractFlag, with confirmation taken from 10317 not being "1". "6" is always confirmed.
  // "1" takes confirmation from 10011 being "1" and sets neither flag.
  a.tradeType = Cut(fix::GetField(m, "11002"), 3);
  a.value10320 = Cut(fix::GetField(m, "10320"), 20);
  const std::string& tt = a.tradeType;
  a.polled = tt == "2" || tt == "5" || tt == "HS";
  a.tracking = static_cast<int>(TrackingOf(tt));
  a.contractFlag = a.polled || tt == "3" || tt == "6" || tt == "201";
  if (a.polled || tt == "201") a.statementConfirmed = fix::GetField(m, "10317") != "1";
  else if (tt == "6") a.statementConfirmed = true;
  else a.statementConfirmed = fix::GetField(m, "10011") == "1";
  // The send thread may move the state from queued to sent between the read and the exchange
  // (its login call returns once the answer is in): retry then, or the account would stay "sent",
  // answered but not counted as logged in, and the client's login would fail.
  int expect = a.state.load();
  while ((expect == kAcctLoginQueued || expect == kAcctLoginSent) &&
         !a.state.compare_exchange_weak(expect, kAcctLoggedIn)) {}
  // Read before it is cleared: only the login the polling thread queued counts as automatic.
  // Failures in a row reset on any success.
  const bool automatic = a.reloginUnderWay;
  a.reloginUnderWay = false;
  a.reloginFailures = 0;
  // Rates cached for the maximum volume may have changed with the new login.
  ClearVolumeCaches(a);
  // client is read under the main lock, under which it is also written. ToClient then takes
  // clientLock inside the main lock, which the leaf rule allows. The 10297 of "1" pairs with the
  // "0" LinkGone sends when a link falls.
  if (automatic && st_.client.valid() && st_.accountStatusWanted) {
    const std::string client = ClientName();
    fix::FixPacket p;
    fix::BeginReply(p, "18002", true, client, "OK", "0", port_.Now());
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10460", opts_.version);
    fix::AddField(p, "10285", a.cfg.account);
    fix::AddField(p, "10118", a.cfg.remark);
    fix::AddField(p, "10297", "1");
    if (fix::FinishMessage(p)) ToClient(p);
  }
  WakePoll();
  // Trade type "3" is logged in but not answered yet. Both requests are queued as the relay's own
  // (login false, own true), so a failure sends the client no error. The 18012 answer calls back
  // here with followUp true, which skips this branch and completes the login.
  if (tt == "3" && !followUp) {
    // Not answered yet: the follow-up steps complete this login.
    std::string body = "10001=" + a.cfg.account + "\x01" "10002=" + a.cfg.password + "\x01";
    Enqueue(a, AccountRequest{"18011", body, false, true});
    port_.Log(t::kSend18011);
    Enqueue(a, AccountRequest{"18155", body, false, true});
    port_.Log(t::kSend18155);
    return;
  }
  // Reached only by a completed login, so everLoggedIn and AskLostOrders never see a half-done
  // trade type "3" login.
  a.answered = true;
  a.everLoggedIn = true;
  AskLostOrders(a);
  // Only a login made while this client is there lets the polling thread log the account in again.
  if (st_.client.valid()) a.reloginAllowed = true;
  // A follow-up takes 10473 from the separate 18156 answer instead, so it is not overwritten here.
  if (!followUp) {
    const std::string_view n = fix::GetField(m, "10473");
    a.value10473 = fix::GetFieldInt(n) >= 0 ? Cut(n, 20) : "0";
  }
  port_.Event(" [" + a.cfg.account + t::kLoginOk);
}

// Returns while any account is unanswered, so the last answer to arrive triggers the client's one
// reply. For example, with three accounts of which two are logged in, all is false and the refusal
// is kLoginFailed. With no accounts, all is also false.
void AccountRelay::CompletionCheck() {
  // Main lock held. Only a pending client login is ever answered (at most once).
  if (!st_.loginPending) return;
  size_t loggedIn = 0;
  bool oneToMany = false, real = false;
  for (auto& a : st_.accounts) {
    if (!a->answered) return;
    if (a->state.load() == kAcctLoggedIn) ++loggedIn;
    // Refusal order: one-to-many first, then a real account for a client with permission 2, then
    // any account not logged in.
    if (!a->tradeType.empty() && a->tradeType[0] == '4') oneToMany = true;
    if (a->tradeType != "0") real = true;
  }
  st_.loginPending = false;
  const bool all = !st_.accounts.empty() && loggedIn == st_.accounts.size();
  const std::string client = ClientName();
  fix::FixPacket p;
  const char* refusal = nullptr;
  if (all && oneToMany) refusal = t::kOneToMany;
  else if (all && real && st_.clientPermission == 2) refusal = t::kRealAccount;
  else if (!all) refusal = t::kLoginFailed;
  if (!refusal) {
    bool confirmed = true;
    // The client is told "1" in 10011 only when every account's statement is confirmed.
    for (auto& a : st_.accounts) confirmed = confirmed && a->statementConfirmed;
    fix::BeginReply(p, "A", true, client, "OK", "0", port_.Now());
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10460", opts_.version);
    fix::AddField(p, "11002", "41");
    fix::AddField(p, "10011", confirmed ? "1" : "0");
  } else {
    fix::BeginReply(p, "A", false, client, refusal, "-1", port_.Now());
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10460", opts_.version);
  }
  fix::FinishMessage(p);
  // The answer is built first and clientLock is taken last, inside the main lock. If the client
  // has gone by then, nothing is sent, but loginPending has already been cleared.
  platform::Lock g(st_.clientLock);
  const ClientRef c = LiveClient();
  if (!c.valid()) return;
  // Logged in before the answer can leave: a client may send its next request the moment it
  // reads the answer, and a request before the login ends the connection.
  if (!refusal) port_.SetLoggedIn(c);
  port_.Send(c, p);
  if (!refusal) {
    port_.Event(t::kClientLoginOk);
  } else {
    port_.Event(refusal == t::kLoginFailed ? std::string(t::kClientLoginFailed) : std::string(" ") + refusal);
    // A refused client whose login is still under way is ended once its answers have gone out.
    if (port_.State(c) == kLoginUnderWay) port_.End(c, EndMode::AfterAnswers);
  }
}

// --- Merged queries.

void AccountRelay::Codes(AccountSession& a, const fix::FixPacket& m) {
  platform::Lock g(st_.mainLock);
  // A refusal of the codes query is passed on under the client's codes id, and the client is then
  // ended after its answers. The part is not marked complete here.
  if (fix::GetField(m, "10901") == "N") {
    port_.Log(std::string(t::kRecvFail12750) + Str(fix::GetField(m, "10903")));
    const std::string client = ClientName();
    fix::FixPacket p;
    fix::BeginReply(p, "12750", false, client, fix::GetField(m, "10903"), fix::GetField(m, "10902"), port_.Now());
    fix::AddField(p, "10908", st_.codesId);
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10460", opts_.version);
    fix::FinishMessage(p);
    ToClient(p);
    platform::Lock c(st_.clientLock);
    if (st_.client.valid()) port_.End(st_.client, EndMode::AfterAnswers);
    return;
  }
  // A header restarts the part. A negative count is clamped to 0, so a header of 0 completes the
  // part at once.
  if (Has(m, "10029")) {
    a.codes.Reset();
    a.codes.expected = std::max(0, fix::GetFieldInt(fix::GetField(m, "10029")));
  } else {
    // Every row counts toward completion, but rows flagged "0" or "2" in 10145 change nothing
    // else.
    ++a.codes.received;
    const std::string_view flag = fix::GetField(m, "10145");
    port_.Log(std::string(t::kRecv12750) + a.cfg.account + "]" + Str(flag));
    if (flag != "0" && flag != "2") {
      const std::string exch = Str(fix::GetField(m, "10030"));
      const std::string code = Cut(fix::GetField(m, "10040"), 10);
      bool known = false;
      // Each account keeps its first row per exchange. The relay-wide list keeps one entry per
      // exchange number, and the last code written wins. For example, account A giving exchange 1
      // code X, then account B giving exchange 1 code Y, leaves (1, Y).
      for (const Row& r : a.codes.rows) known = known || r[0].second == exch;
      if (!known) a.codes.rows.push_back({{"10030", exch}, {"10040", code}});
      // An exchange that GetFieldInt reads as negative is filed under 0.
      const int e = fix::GetFieldInt(exch) < 0 ? 0 : fix::GetFieldInt(exch);
      bool set = false;
      for (auto& [x, c] : st_.tradingCodes)
        if (x == e) c = code, set = true;
      if (!set) st_.tradingCodes.emplace_back(e, code);
    }
  }
  EmitCodes();
}

// Runs after every codes message and sends only when an answer is owed and every account's part is
// complete. The result is a header counting the merged entries, then one message per entry.
void AccountRelay::EmitCodes() {
  if (!st_.codesOwed) return;
  for (auto& a : st_.accounts)
    if (!a->codes.Complete()) return;
  st_.codesOwed = false;
  const std::string client = ClientName();
  Seq seq;
  seq.push_back(std::make_unique<fix::FixPacket>());
  fix::BeginReply(*seq[0], "12750", true, client, "OK", "0", port_.Now());
  fix::AddField(*seq[0], "10908", st_.codesId);
  fix::AddField(*seq[0], "10029", std::to_string(st_.tradingCodes.size()));
  fix::AddField(*seq[0], "10460", opts_.version);
  fix::FinishMessage(*seq[0]);
  for (const auto& [exch, code] : st_.tradingCodes) {
    auto p = std::make_unique<fix::FixPacket>();
    Begin(*p, "12750");
    fix::AddField(*p, "10908", st_.codesId);
    fix::AddField(*p, "10001", client);
    fix::AddField(*p, "10030", std::to_string(exch));
    fix::AddField(*p, "10040", code);
    fix::AddField(*p, "10460", opts_.version);
    fix::FinishMessage(*p);
    seq.push_back(std::move(p));
  }
  SequenceToClient(seq);
}

void AccountRelay::Funds(AccountSession& a, const fix::FixPacket& m) {
  platform::Lock g(st_.fundsLock);
  const std::string client = ClientName();
  const std::string_view id = fix::GetField(m, "10908");
  // Without a query id, the refusal names the account but fundsDone is left as it was.
  if (!Has(m, "10908")) {
    fix::FixPacket p;
    fix::BeginReply(p, "11250", false, client, t::kNo10908, "-1", port_.Now());
    fix::AddField(p, "10908", st_.fundsId);
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10285", a.cfg.account);
    if (fix::FinishMessage(p)) ToClient(p);
    return;
  }
  // The answer must carry the current query number and an answer must still be owed. For example,
  // with fundsNo 7, an answer carrying 6 is only logged.
  if (fix::GetFieldInt(id) != static_cast<int>(st_.fundsNo) || !st_.fundsOwed) {
    port_.Log(std::string(t::kStaleAnswer) + "11250][" + a.cfg.account + "]" + Str(id));
    return;
  }
  if (fix::GetField(m, "10901") == "N") {
    // The refusal goes on as it came; the merge goes on without this account.
    fix::FixPacket p;
    fix::BeginReply(p, "11250", false, client, fix::GetField(m, "10903"), fix::GetField(m, "10902"), port_.Now());
    fix::AddField(p, "10908", st_.fundsId);
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10285", a.cfg.account);
    if (fix::FinishMessage(p)) ToClient(p);
    a.funds.reset();
    a.fundsDone = true;
    return EmitFunds();
  }
  // A value is kept only when strtod consumes all of it, and the alternative tag is read when the
  // first is empty. For example, "12.5" is kept, "12.5x" becomes "0", and a missing 11364 with
  // 16048 of "3" gives "3".
  auto num = [&](std::string_view tag, std::string_view alt = {}) {
    std::string_view v = fix::GetField(m, tag);
    if (v.empty() && !alt.empty()) v = fix::GetField(m, alt);
    if (v.empty()) return std::string("0");
    char* end = nullptr;
    const std::string s(v);
    std::strtod(s.c_str(), &end);
    return end && *end == '\0' ? s : std::string("0");
  };
  // Values that GetFieldInt reads as negative become "1".
  auto integer = [&](std::string_view tag) {
    const int n = fix::GetFieldInt(fix::GetField(m, tag));
    return n < 0 ? std::string("1") : std::to_string(n);
  };
  // Row order is the order sent. 10016 is always "0", and 10473 is appended from the login value.
  a.funds = Row{{"10014", num("10014")}, {"10026", num("10026")}, {"10065", num("10065")},
                {"10022", num("10022")}, {"10027", num("10027")}, {"10025", num("10025")},
                {"10024", num("10024")}, {"10021", num("10021")}, {"11364", num("11364", "16048")},
                {"10015", num("10015", "16047")}, {"10016", "0"}, {"10378", integer("10378")},
                {"10380", Cut(fix::GetField(m, "10380"), 20)}, {"10222", integer("10222")},
                {"10282", Cut(fix::GetField(m, "10282"), 10)}};
  {
    // Written at login under the main lock, on this same thread.
    a.funds->emplace_back("10473", a.value10473);
  }
  a.fundsDone = true;
  EmitFunds();
}

// Waits until every account is done, whether by record, refusal or abandonment. Only accounts
// holding a record are sent. The first record's message is the header, carrying 10029 with the
// record count. For example, three accounts with one refused give two messages and 10029 of 2.
void AccountRelay::EmitFunds() {
  if (!st_.fundsOwed) return;
  for (auto& a : st_.accounts)
    if (!a->fundsDone) return;
  st_.fundsOwed = false;
  port_.Log(std::string(t::kSentOpen) + "11250]" + std::to_string(st_.fundsNo));
  const std::string client = ClientName();
  size_t records = 0;
  for (auto& a : st_.accounts) records += a->funds.has_value();
  Seq seq;
  for (auto& ap : st_.accounts) {
    if (!ap->funds) continue;
    auto p = std::make_unique<fix::FixPacket>();
    if (seq.empty()) {
      fix::BeginReply(*p, "11250", true, client, "OK", "0", port_.Now());
      fix::AddField(*p, "10908", st_.fundsId);
      fix::AddField(*p, "10001", client);
      fix::AddField(*p, "10029", std::to_string(records));
    } else {
      Begin(*p, "11250");
      fix::AddField(*p, "10908", st_.fundsId);
      fix::AddField(*p, "10001", client);
    }
    for (const auto& [tag, value] : *ap->funds) fix::AddField(*p, tag, value);
    fix::AddField(*p, "10285", ap->cfg.account);
    fix::FinishMessage(*p);
    seq.push_back(std::move(p));
  }
  // When no account holds a record, the client still gets an answer: a bare header with 10029 of
  // "0".
  if (seq.empty()) {
    // Nobody had a record: the client still gets an answer, an empty one.
    auto p = std::make_unique<fix::FixPacket>();
    fix::BeginReply(*p, "11250", true, client, "OK", "0", port_.Now());
    fix::AddField(*p, "10908", st_.fundsId);
    fix::AddField(*p, "10001", client);
    fix::AddField(*p, "10029", "0");
    fix::FinishMessage(*p);
    seq.push_back(std::move(p));
  }
  SequenceToClient(seq);
}

void AccountRelay::Rows(AccountSession& a, const fix::FixPacket& m, int kind) {
  // Status polls are told apart by their mark alone; the polling side takes them.
  const std::string_view poll = fix::GetField(m, "10330");
  // Order and fill answers marked "2" or "5" in 10330 are status polls. They go to TrackPoll
  // before any lock or query check. Positions never take this path.
  if (kind != kQueryPositions && (poll == "2" || poll == "5")) return TrackPoll(a, m, kind == kQueryFills);
  platform::CriticalSection& lock =
      kind == kQueryPositions ? st_.positionsLock : kind == kQueryOrders ? st_.ordersLock : st_.fillsLock;
  platform::Lock g(lock);
  const uint32_t current = kind == kQueryPositions ? st_.positionsNo : kind == kQueryOrders ? st_.ordersNo : st_.fillsNo;
  const bool owed = kind == kQueryPositions ? st_.positionsOwed : kind == kQueryOrders ? st_.ordersOwed : st_.fillsOwed;
  const std::string& clientId =
      kind == kQueryPositions ? st_.positionsId : kind == kQueryOrders ? st_.ordersId : st_.fillsId;
  QueryPart& part = kind == kQueryPositions ? a.positions : kind == kQueryOrders ? a.orders : a.fills;
  const std::string_view idText = fix::GetField(m, "10908");
  // Recovery answers are recognised by their id under the orders lock, before the stale check,
  // because they belong to no client query.
  if (kind == kQueryOrders && a.tracker.RecoveryId(idText)) return TrackRecovery(a, m);
  // The rest of an answer refused for its size is dropped without a word per row.
  if (part.overflow && fix::GetFieldInt(idText) == static_cast<int>(current)) return;
  // A missing id counts as 0.
  const int id = idText.empty() ? 0 : fix::GetFieldInt(idText);
  const bool refused = fix::GetField(m, "10901") == "N";
  if (id != static_cast<int>(current) || !owed) {
    if (refused && kind == kQueryPositions) port_.Log(std::string(t::kPositionsFailed) + Str(idText));
    else port_.Log(std::string(t::kStaleAnswer) + Str(fix::View(m).Value(3)) + "][" + a.cfg.account + "]" + Str(idText));
    return;
  }
  const std::string type = Str(fix::View(m).Value(3));
  const std::string answerType = kind == kQueryPositions ? "11350" : kind == kQueryOrders ? "11450" : "11550";
  // Today's orders also become the tracker's list of today's orders.
  const bool todayList = kind == kQueryOrders && st_.ordersToday;
  const bool header = !refused && Has(m, "10029");
  // Overflow happens when a header announces more than maxRowsPerAccount rows, or when a row
  // arrives with that many already kept. For example, with a limit of 500, a header of 600
  // overflows at once, and so does a 501st kept row.
  if (!refused && (header ? fix::GetFieldInt(fix::GetField(m, "10029")) > static_cast<int>(opts_.maxRowsPerAccount)
                          : part.rows.size() >= opts_.maxRowsPerAccount)) {
    if (todayList) a.tracker.ListAbandoned();
    Overflow(a, part, answerType, clientId);
    return EmitRows(kind);
  }
  // A refusal leaves the part complete with no rows (expected 0, received 0), so the merge goes
  // on. The refusal itself reaches the client naming the account.
  if (refused) {
    if (todayList) a.tracker.ListAbandoned();
    part.rows.clear();
    part.expected = 0;
    part.received = 0;
    const std::string client = ClientName();
    fix::FixPacket p;
    fix::BeginReply(p, answerType, false, client, fix::GetField(m, "10903"), fix::GetField(m, "10902"), port_.Now());
    fix::AddField(p, "10908", clientId);
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10285", a.cfg.account);
    if (fix::FinishMessage(p)) ToClient(p);
  } else if (Has(m, "10029")) {
    if (kind == kQueryPositions) port_.Log(std::string(t::kPositionsQuery) + a.cfg.account + " " + Str(fix::GetField(m, "10029")));
    part.rows.clear();
    part.received = 0;
    part.expected = std::max(0, fix::GetFieldInt(fix::GetField(m, "10029")));
    // The tracker learns the expected size of today's list from the same header.
    if (todayList) a.tracker.ListHeader(part.expected);
  } else {
    // Completion counts rows received, whether kept or not.
    ++part.received;
    if (todayList) a.tracker.ListRow(fix::View(m), ContractForClient(a, fix::GetField(m, "10035"), fix::GetField(m, "10030")));
    const std::string_view code = fix::GetField(m, "10035");
    // Position rows whose 10035 is 9 or more characters long are counted but not kept.
    if (!(kind == kQueryPositions && code.size() >= 9)) {
      Row row;
      const std::string_view* tags = kind == kQueryPositions ? kPositionTags : kind == kQueryOrders ? kOrderTags : kFillTags;
      const size_t n = kind == kQueryPositions ? std::size(kPositionTags) : kind == kQueryOrders ? std::size(kOrderTags)
                                                                                                  : std::size(kFillTags);
      for (size_t i = 0; i < n; ++i) {
        std::string v = Str(fix::GetField(m, tags[i]));
        if (tags[i] == "10035") v = ContractForClient(a, v, fix::GetField(m, "10030"));
        // Both fields are cut to their first character when longer.
        if ((tags[i] == "10038" || tags[i] == "10039") && v.size() > 1) v.resize(1);
        row.emplace_back(Str(tags[i]), std::move(v));
      }
      if (kind == kQueryPositions) AdjustPosition(a, row);
      part.rows.push_back(std::move(row));
    }
  }
  (void)type;
  EmitRows(kind);
}

// Runs after every row message. It sends once every account's part is complete and the answer is
// still owed, then clears owed. A header counting all kept rows goes first, then one message per
// row in account order.
void AccountRelay::EmitRows(int kind) {
  bool& owed = kind == kQueryPositions ? st_.positionsOwed : kind == kQueryOrders ? st_.ordersOwed : st_.fillsOwed;
  if (!owed) return;
  size_t total = 0;
  for (auto& ap : st_.accounts) {
    QueryPart& part = kind == kQueryPositions ? ap->positions : kind == kQueryOrders ? ap->orders : ap->fills;
    if (!part.Complete()) return;
    total += part.rows.size();
  }
  owed = false;
  const std::string answerType = kind == kQueryPositions ? "11350" : kind == kQueryOrders ? "11450" : "11550";
  const std::string& clientId =
      kind == kQueryPositions ? st_.positionsId : kind == kQueryOrders ? st_.ordersId : st_.fillsId;
  const uint32_t no = kind == kQueryPositions ? st_.positionsNo : kind == kQueryOrders ? st_.ordersNo : st_.fillsNo;
  port_.Log(std::string(t::kSentOpen) + answerType + "]" + std::to_string(no));
  const std::string client = ClientName();
  Seq seq;
  seq.push_back(std::make_unique<fix::FixPacket>());
  fix::BeginReply(*seq[0], answerType, true, client, "OK", "0", port_.Now());
  fix::AddField(*seq[0], "10908", clientId);
  fix::AddField(*seq[0], "10001", client);
  fix::AddField(*seq[0], "10029", std::to_string(total));
  fix::FinishMessage(*seq[0]);
  for (auto& ap : st_.accounts) {
    QueryPart& part = kind == kQueryPositions ? ap->positions : kind == kQueryOrders ? ap->orders : ap->fills;
    for (const Row& row : part.rows) {
      auto p = std::make_unique<fix::FixPacket>();
      Begin(*p, answerType);
      fix::AddField(*p, "10908", clientId);
      fix::AddField(*p, "10001", client);
      for (const auto& [tag, value] : row) fix::AddField(*p, tag, value);
      fix::AddField(*p, "10285", ap->cfg.account);
      fix::FinishMessage(*p);
      seq.push_back(std::move(p));
    }
  }
  SequenceToClient(seq);
}

// Statements share the positions lock, so the statement and positions merges cannot run at once.
void AccountRelay::Statement(AccountSession& a, const fix::FixPacket& m) {
  platform::Lock g(st_.positionsLock);
  const std::string client = ClientName();
  if (!Has(m, "10908")) {
    fix::FixPacket p;
    fix::BeginReply(p, "13250", false, client, t::kNo10908, "-1", port_.Now());
    fix::AddField(p, "10908", st_.statementId);
    fix::AddField(p, "10001", client);
    fix::AddField(p, "10285", a.cfg.account);
    if (fix::FinishMessage(p)) ToClient(p);
    return;
  }
  const std::string_view id = fix::GetField(m, "10908");
  if (a.statement.overflow && fix::GetFieldInt(id) == static_cast<int>(st_.statementNo)) return;
  if (fix::GetFieldInt(id) != static_cast<int>(st_.statementNo) || !st_.statementOwed) {
    port_.Log(std::string(t::kStaleAnswer) + "13250][" + a.cfg.account + "]" + Str(id));
    return;
  }
  QueryPart& part = a.statement;
  // The same overflow rule as in Rows, with statementNo and the account's statement part.
  if (fix::GetField(m, "10901") != "N" &&
      (Has(m, "10029") ? fix::GetFieldInt(fix::GetField(m, "10029")) > static_cast<int>(opts_.maxRowsPerAccount)
                       : part.rows.size() >= opts_.maxRowsPerAccount)) {
    Overflow(a, part, "13250", st_.statementId);
    return EmitStatement();
  }
  // A refusal becomes the account's single row: 10902 and 10903 joined by kComma in 10209. The
  // part counts as complete with that one row.
  if (fix::GetField(m, "10901") == "N") {
    part.rows.clear();
    part.rows.push_back({{"10209", Str(fix::GetField(m, "10902")) + t::kComma + Str(fix::GetField(m, "10903"))}});
    part.expected = 1;
    part.received = 1;
    port_.Log(std::string(t::kStatementFailDone) + a.cfg.account + "]");
  } else if (Has(m, "10029")) {
    part.rows.clear();
    part.received = 0;
    part.expected = std::max(0, fix::GetFieldInt(fix::GetField(m, "10029")));
  } else {
    ++part.received;
    part.rows.push_back({{"10209", Str(fix::GetField(m, "10209"))}});
    if (part.Complete()) port_.Log(std::string(t::kStatementDone) + a.cfg.account + "]");
  }
  EmitStatement();
}

// Unlike the row merges, each account with rows gets its own header with its own count, followed
// by its rows. Accounts without rows are skipped. When none has rows, one header with 10029 of "0"
// is sent.
void AccountRelay::EmitStatement() {
  if (!st_.statementOwed) return;
  for (auto& a : st_.accounts)
    if (!a->statement.Complete()) return;
  st_.statementOwed = false;
  port_.Log(std::string(t::kSentOpen) + "13250]");
  const std::string client = ClientName();
  Seq seq;
  for (auto& ap : st_.accounts) {
    if (ap->statement.rows.empty()) continue;
    auto h = std::make_unique<fix::FixPacket>();
    fix::BeginReply(*h, "13250", true, client, "OK", "0", port_.Now());
    fix::AddField(*h, "10908", st_.statementId);
    fix::AddField(*h, "10029", std::to_string(ap->statement.rows.size()));
    fix::AddField(*h, "10001", client);
    fix::AddField(*h, "10285", ap->cfg.account);
    fix::FinishMessage(*h);
    seq.push_back(std::move(h));
    for (const Row& row : ap->statement.rows) {
      auto p = std::make_unique<fix::FixPacket>();
      Begin(*p, "13250");
      fix::AddField(*p, "10908", st_.statementId);
      fix::AddField(*p, "10001", client);
      fix::AddField(*p, "10209", row[0].second);
      fix::AddField(*p, "10285", ap->cfg.account);
      fix::FinishMessage(*p);
      seq.push_back(std::move(p));
    }
  }
  if (seq.empty()) {
    auto p = std::make_unique<fix::FixPacket>();
    fix::BeginReply(*p, "13250", true, client, "OK", "0", port_.Now());
    fix::AddField(*p, "10908", st_.statementId);
    fix::AddField(*p, "10029", "0");
    fix::AddField(*p, "10001", client);
    fix::FinishMessage(*p);
    seq.push_back(std::move(p));
  }
  SequenceToClient(seq);
}

// --- Accounts that cannot answer.

void AccountRelay::Overflow(AccountSession& a, QueryPart& part, std::string_view answerType,
                            const std::string& clientId) {
  // The rows are freed and the part is marked complete with none, so the merge goes on. The
  // overflow flag makes Rows and Statement drop the rest of this answer.
  port_.Log(std::string(t::kTooManyRowsLog) + Str(answerType) + "][" + a.cfg.account + "]");
  CutShort(a, answerType, clientId, t::kTooManyRows);
  part.rows.clear();
  part.rows.shrink_to_fit();
  part.expected = part.received = 0;
  part.overflow = true;
}

// A null text means an abandoned part: the cut is logged here and kAnswerCut is the client's text.
// Overflow passes its own text, having logged already.
void AccountRelay::CutShort(AccountSession& a, std::string_view answerType, const std::string& clientId,
                            const char* text) {
  // Query lock held. The client learns which account's answer is missing instead of taking
  // the others for the whole.
  if (!text) port_.Log(std::string(t::kAnswerCutLog) + Str(answerType) + "][" + a.cfg.account + "]");
  const std::string client = ClientName();
  fix::FixPacket p;
  fix::BeginReply(p, answerType, false, client, text ? text : t::kAnswerCut, "-1", port_.Now());
  fix::AddField(p, "10908", clientId);
  fix::AddField(p, "10001", client);
  fix::AddField(p, "10285", a.cfg.account);
  if (fix::FinishMessage(p)) ToClient(p);
}

// queryNo 0 matches whatever query is current. Any other number acts only when it is still
// current, so a late abandonment of an earlier query changes nothing. Each case takes its own
// query's lock alone.
void AccountRelay::AbandonPart(AccountSession& a, int kind, uint32_t queryNo, bool tell) {
  // A part cut short keeps none of its rows: counted complete, they would pass for the whole.
  auto finish = [&](QueryPart& p, bool owed, std::string_view type, const std::string& id) {
    // Complete parts are left as they are. The client is told only when an answer is still owed.
    if (p.Complete()) return;
    if (tell && owed) CutShort(a, type, id);
    p.rows.clear();
    p.expected = p.received = 0;
  };
  switch (kind) {
    case kQueryCodes: {
      platform::Lock g(st_.mainLock);
      // Trading codes are the client's login data: what came is kept.
      if (!a.codes.Complete()) a.codes.expected = a.codes.received = static_cast<int>(a.codes.rows.size());
      EmitCodes();
      break;
    }
    case kQueryFunds: {
      platform::Lock g(st_.fundsLock);
      if (queryNo && queryNo != st_.fundsNo) break;
      // The client is told only if the merge is still owed and this account had not finished.
      // Marking it done lets EmitFunds send the others' records.
      if (tell && st_.fundsOwed && !a.fundsDone) CutShort(a, "11250", st_.fundsId);
      a.fundsDone = true;
      EmitFunds();
      break;
    }
    case kQueryPositions:
    case kQueryStatement: {
      platform::Lock g(st_.positionsLock);
      if (kind == kQueryPositions && (!queryNo || queryNo == st_.positionsNo)) {
        finish(a.positions, st_.positionsOwed, "11350", st_.positionsId);
        EmitRows(kQueryPositions);
      }
      if (kind == kQueryStatement && (!queryNo || queryNo == st_.statementNo)) {
        finish(a.statement, st_.statementOwed, "13250", st_.statementId);
        EmitStatement();
      }
      break;
    }
    case kQueryOrders: {
      platform::Lock g(st_.ordersLock);
      if (queryNo && queryNo != st_.ordersNo) break;
      // A list cut short would lose orders: the tracker keeps the one it has.
      if (!a.orders.Complete()) a.tracker.ListAbandoned();
      finish(a.orders, st_.ordersOwed, "11450", st_.ordersId);
      EmitRows(kQueryOrders);
      break;
    }
    case kQueryFills: {
      platform::Lock g(st_.fillsLock);
      if (queryNo && queryNo != st_.fillsNo) break;
      finish(a.fills, st_.fillsOwed, "11550", st_.fillsId);
      EmitRows(kQueryFills);
      break;
    }
    default: break;
  }
}

// Each lock is taken alone and released before the next: orders, then main, then each query lock
// inside AbandonPart. No pair is nested against the relay's lock order.
void AccountRelay::LinkGone(AccountSession& a, const Drained& d) {
  {
    // Orders awaiting an answer on it are kept, to be settled after the next login.
    TrackerOut out;
    platform::Lock g(st_.ordersLock);
    // LinkLost gets the current ticks, and its outcome is applied under the same orders lock.
    a.tracker.LinkLost(clock_.Ticks(), &out);
    ApplyTracking(a, out);
  }
  // A link deleted to make way for a new login says nothing about the new one.
  if (d.replaced) return;
  {
    platform::Lock g(st_.mainLock);
    // A client that asked for account states learns that this one fell.
    if (d.dropped && st_.accountStatusWanted) {
      const std::string client = ClientName();
      fix::FixPacket p;
      fix::BeginReply(p, "18002", true, client, "OK", "0", port_.Now());
      fix::AddField(p, "10001", client);
      fix::AddField(p, "10460", opts_.version);
      fix::AddField(p, "10285", a.cfg.account);
      fix::AddField(p, "10118", a.cfg.remark);
      fix::AddField(p, "10297", "0");
      if (fix::FinishMessage(p)) ToClient(p);
    }
    // A connection failure, a time-out or a lost refusal is this account's failed login.
    if (st_.loginPending && !a.answered) {
      // An account whose link went while the client's login awaited its answer counts as failed,
      // so CompletionCheck can still answer the client.
      LoginFailed(a, t::kLoginFailed);
      CompletionCheck();
    }
  }
  // Whatever this account still owed will not come: the merges go on without it.
  AbandonPart(a, kQueryCodes, 0, true);
  AbandonPart(a, kQueryFunds, 0, true);
  AbandonPart(a, kQueryPositions, 0, true);
  AbandonPart(a, kQueryStatement, 0, true);
  AbandonPart(a, kQueryOrders, 0, true);
  AbandonPart(a, kQueryFills, 0, true);
}

}  // namespace kx::relay
