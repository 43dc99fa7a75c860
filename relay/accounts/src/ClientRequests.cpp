// The request side: what happens to each complete message a client sends.
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/AccountTexts.h"

namespace kx::relay {

namespace t = acct_text;

namespace {

std::string Str(std::string_view v) { return std::string(v); }

// The local day in the same format as the client's 10049 date, so QueryAll can tell a query for
// today from a query for an earlier day.
std::string Today(platform::Clock& c) { return platform::FormatDay(c.Local()); }

// Trade types that, for an earlier day, send orders and fills queries as 17300 and 17400, and
// whose statement query may take the login's 10320 value as its 10012 key.
bool PolledType(std::string_view tt) { return tt == "2" || tt == "5" || tt == "HS"; }

// The answer type of a request when the message-type table has none: the catalogue's rule.
int AnswerTypeFor(const MsgTypeTable& types, std::string_view type) {
  // The table's answer type comes first; without one, 11800 maps to 13750, 12000 maps to 12001,
  // and any other positive type adds 50, so 11700 gets 11750. A type whose number is not positive
  // gives -1, and RefuseOrder then sends nothing.
  int req = fix::GetFieldInt(type);
  int a = types.AnswerType(req);
  if (a > 0) return a;
  if (req == 11800) return 13750;
  if (req == 12000) return 12001;
  return req > 0 ? req + 50 : -1;
}

}  // namespace

// Starts a message to the client with "0003" and the client's name; unlike BeginReply it carries
// no outcome, text or code, so OptionList uses it for the rows after its header.
void AccountRelay::Begin(fix::FixPacket& p, std::string_view type) {
  fix::BeginMessage(p, type, "0003", ClientName(), port_.Now());
}

// Each complete client message is handled by its type: the session types are answered here, and
// the others go to their handlers. A type with no handler is only logged and gets no answer.
void AccountRelay::Dispatch(IClientLink& s, const fix::FixPacket& msg, std::string_view type, fix::FixPacket& scratch) {
  // A link that is closing after its last answers takes no new requests.
  if (s.state() == kDelayedClose) return;
  if (type == "0") return;
  // A test request is answered with a heartbeat that carries the same 112 value.
  if (type == "1") {
    fix::BeginMessage(scratch, "0", "0003", s.name(), port_.Now());
    fix::AddField(scratch, "112", fix::GetField(msg, "112"));
    if (fix::FinishMessage(scratch)) s.Send(scratch);
    return;
  }
  if (type == "5") {
    // A logout is a full disconnect: the accounts are logged out when the session ends.
    s.End(EndMode::Now);
    return;
  }
  if (type == "A") return ClientLogin(s, msg);
  if (type == "12700") return TradingCodeQuery(s, msg);
  // These five queries go to every account; QueryAll picks each one's lock, counter and owed flag.
  if (type == "11200" || type == "11300" || type == "11400" || type == "11500" || type == "13200")
    return QueryAll(s, msg, type);
  if (type == "13300") return Confirm13300(s, msg);
  if (type == "13400" || type == "13500") return FirstAccount(s, msg, type);
  if (type == "11700" || type == "11800" || type == "12000") return RouteOrder(s, msg, type);
  if (type == "12500") return MaxVolume(s, msg);
  if (type == "18001") return AccountList(s);
  if (type == "18019") return OptionList(s);
  if (type == "18021") return SetOption(s, msg);
  std::string line(" [\xc3\xbb\xd3\xd0\xb4\xa6\xc0\xed\xb5\xc4\xbf\xcd\xbb\xa7\xb6\xcb\xc7\xeb\xc7\xf3] [");  // 没有处理的客户端请求
  line.append(type).append("]");
  port_.Log(line);
}

// Runs under the main lock. It refuses a second client, checks the permission and the password
// against the configured accounts, binds this link as the client, drops every tracked order, and
// queues one login per account whose futures type is at least 1.
void AccountRelay::ClientLogin(IClientLink& s, const fix::FixPacket& msg) {
  platform::Lock g(st_.mainLock);
  port_.Event(t::kClientLoginRequest);
  const std::string account = Str(fix::GetField(msg, "10001"));
  const std::string password = Str(fix::GetField(msg, "10002"));
  const std::string perm = Str(fix::GetField(msg, "10444"));
  // The refusal is a failed "A" reply; the link ends after its answers, so this reply still
  // reaches the client.
  auto refuse = [&](const char* code, const char* reason) {
    fix::FixPacket p;
    fix::BeginReply(p, "A", false, account, reason, code, port_.Now());
    fix::AddField(p, "10001", account);
    fix::AddField(p, "10460", opts_.version);
    if (fix::FinishMessage(p)) s.Send(p);
    s.End(EndMode::AfterAnswers);
  };
  // Only one client at a time: while st_.client is valid, every further login is refused with code
  // -1.
  if (st_.client.valid()) {
    port_.Event(t::kNoRepeatRing);
    return refuse("-1", t::kNoRepeatLogin);
  }
  st_.loginFailureSeen = false;
  // Only a byte sum of the password reaches the log; for "ab" it logs 195.
  unsigned sum = 0;
  for (char c : password) sum += static_cast<unsigned char>(c);
  port_.Log(std::string(t::kClientLoginLog) + account + "][" + std::to_string(sum) + "][" + perm + "]");
  bool match = false, realMoney = false;
  // One loop does two jobs: any account whose name and password both match admits the client, and
  // every account's answer and relogin state is reset, even when the login is then refused.
  for (auto& a : st_.accounts) {
    if (a->cfg.account == account && a->cfg.password == password) match = true;
    // An account counts as real money when its futures type is above zero and is not 999.
    if (a->cfg.futuresType > 0 && a->cfg.futuresType != 999) realMoney = true;
    a->answered = false;
    a->lastError[0] = '\0';
    a->reloginAllowed = false;
    a->reloginUnderWay = false;
    a->reloginFailures = 0;
  }
  // The checks run in this order: permission "2" while a real-money account exists, then an empty
  // permission, then the password. Only a wrong password gets code -8001.
  const char* reason = nullptr;
  if (perm == "2" && realMoney) reason = t::kNoRealPermission;
  else if (perm.empty()) reason = t::kNoPermission;
  else if (!match) reason = t::kWrongPassword;
  if (reason) {
    port_.Event(std::string(t::kClient) + reason + t::kCannotLogin);
    return refuse(reason == t::kWrongPassword ? "-8001" : "-1", reason);
  }
  // perm is not empty here, because the empty case was refused above. A leading digit becomes the
  // permission level, and any other first character gives 0.
  s.SetIdentity(account, static_cast<uint8_t>(perm[0] >= '0' && perm[0] <= '9' ? perm[0] - '0' : 0));
  {
    platform::Lock c(st_.clientLock);
    st_.client = s.ref();
    st_.clientName = s.name();
  }
  st_.clientPermission = s.permission();
  {
    // The orders a previous client routed, answered or lost, are not this client's.
    platform::Lock o(st_.ordersLock);
    for (auto& a : st_.accounts) a->tracker.Clear();
  }
  // codesRequested goes back to false, so the new client's first 12700 query is sent again.
  st_.loginPending = true;
  st_.codesRequested = false;
  st_.accountStatusWanted = false;
  int toLogIn = 0;
  for (size_t i = 0; i < st_.accounts.size(); ++i) {
    AccountSession& a = *st_.accounts[i];
    // An account with a futures type below 1 is never logged in and counts as answered at once.
    if (a.cfg.futuresType < 1) {
      a.answered = true;
      if (i + 1 == st_.accounts.size()) port_.Log(t::kConnectFailed);
      continue;
    }
    // The generation rises by one for each login, and the queued request carries the new value.
    const uint32_t gen = a.gen.load() + 1;
    a.gen = gen;
    a.state = kAcctLoginQueued;
    AccountRequest login{"10100", LoginBody(a), true, true};
    login.gen = gen;
    Enqueue(a, std::move(login));
    char link[32];
    {
      platform::Lock l(a.lock);
      // The link pointer is read under the account's own lock and is only printed.
      std::snprintf(link, sizeof link, "%p", a.link);
    }
    port_.Log(" [" + a.cfg.account + "] [" + link + t::kCreateLoginRequest);
    port_.Event(" [" + a.cfg.account + t::kSendLoginRing);
    ++toLogIn;
  }
  // With no account to log in, nobody else would ever answer the client.
  if (toLogIn == 0) CompletionCheck();
}

// Builds tag=value pairs, each ended by \x01, in a fixed order. Only the account, password,
// broker, futures type and the 16105 value found by futures type vary from one account to another.
std::string AccountRelay::LoginBody(const AccountSession& a) const {
  std::string body;
  auto put = [&](const char* tag, const std::string& v) { body.append(tag).append("=").append(v).push_back('\x01'); };
  put("10001", a.cfg.account);
  put("10002", a.cfg.password);
  put("10407", "8");
  put("10461", a.cfg.broker);
  put("10550", std::to_string(a.cfg.futuresType));
  put("10003", "7");
  put("10004", "0");
  put("108", "30");
  put("11001", "D");
  put("11002", "6");
  put("141", "0");
  put("789", "0");
  put("10291", "1");
  put("11366", "1");
  put("16105", auth_.Find(a.cfg.futuresType));
  return body;
}

// Only the first 12700 after a client login is sent; the others are ignored until the next
// ClientLogin clears codesRequested. Each account gets the client's message rewritten with its own
// name, its password and query number 1.
void AccountRelay::TradingCodeQuery(IClientLink& s, const fix::FixPacket& msg) {
  platform::Lock g(st_.mainLock);
  if (st_.codesRequested) return;
  st_.codesRequested = true;
  st_.codesOwed = true;
  st_.codesId = Str(fix::GetField(msg, "10908"));
  st_.tradingCodes.clear();
  for (auto& a : st_.accounts) {
    a->codes.Reset();
    Rewrite r;
    r.account = a->cfg.account;
    r.password = a->cfg.password;
    r.queryNo = "1";
    AccountRequest req{"12700", RewriteBody(fix::View(msg), r)};
    req.queryKind = kQueryCodes;
    req.queryNo = 1;
    Enqueue(*a, std::move(req));
  }
  port_.Log(std::string(t::kSentOpen) + "12700]");
}

// Funds (11200) is the default. The other types swap in their own lock, counter and id; 13200
// shares the positions lock but keeps its own counter. The counter rises once for each query, and
// every account's request carries that number.
void AccountRelay::QueryAll(IClientLink& s, const fix::FixPacket& msg, std::string_view type) {
  const std::string_view clientId = fix::GetField(msg, "10908");
  const std::string date = Str(fix::GetField(msg, "10049"));
  // A query with no date, or with today's date, counts as today's.
  const bool today = date.empty() || date == Today(clock_);
  platform::CriticalSection* lock = &st_.fundsLock;
  uint32_t* counter = &st_.fundsNo;
  std::string* id = &st_.fundsId;
  if (type == "11300") lock = &st_.positionsLock, counter = &st_.positionsNo, id = &st_.positionsId;
  if (type == "11400") lock = &st_.ordersLock, counter = &st_.ordersNo, id = &st_.ordersId;
  if (type == "11500") lock = &st_.fillsLock, counter = &st_.fillsNo, id = &st_.fillsId;
  if (type == "13200") lock = &st_.positionsLock, counter = &st_.statementNo, id = &st_.statementId;
  // What the logins reported, read under the main lock before the query's own lock.
  std::vector<std::pair<std::string, std::string>> logins;  // trade type, 10320
  {
    platform::Lock m(st_.mainLock);
    for (auto& ap : st_.accounts) logins.emplace_back(ap->tradeType, ap->value10320);
  }
  platform::Lock g(*lock);
  const uint32_t no = ++*counter;
  *id = Str(clientId);
  const std::string noText = std::to_string(no);
  const std::string_view stmtKey = fix::GetField(msg, "10012");
  // GetField gives an empty value both for a missing tag and for an empty one. The tag list is
  // therefore scanned, so that only a 10012 that is present but empty takes the login's 10320 key.
  bool has10012Field = false;
  for (size_t i = 1; i <= fix::View(msg).count; ++i)
    if (fix::View(msg).Tag(i) == "10012") has10012Field = true;
  bool& owed = type == "11200" ? st_.fundsOwed : type == "11300" ? st_.positionsOwed : type == "11400" ? st_.ordersOwed
               : type == "11500" ? st_.fillsOwed : st_.statementOwed;
  owed = true;
  if (type == "11400") st_.ordersToday = today;
  if (type == "11500") st_.fillsToday = today;
  // logins[i] belongs to accounts[i] only while the account list keeps its order between the main
  // lock and this one.
  for (size_t i = 0; i < st_.accounts.size(); ++i) {
    AccountSession& a = *st_.accounts[i];
    const std::string& tradeType = logins[i].first;
    Rewrite r;
    r.account = a.cfg.account;
    r.password = a.cfg.password;
    r.queryNo = noText;
    std::string outType(type);
    if (type == "11200") {
      a.funds.reset();
      a.fundsDone = false;
    } else if (type == "11300") {
      a.positions.Reset();
    } else if (type == "11400") {
      a.orders.Reset();
      // Only a query for today's orders tells the tracker that a list was sent.
      if (today) a.tracker.ListSent();
    } else if (type == "11500") {
      a.fills.Reset();
    } else {
      a.statement.Reset();
      a.statementHad10012 = !stmtKey.empty();
    }
    if (type == "11300" || type == "11400" || type == "11500") r.flag10470 = "1";
    // For an earlier day, polled trade types ask for orders and fills with 17300 and 17400
    // instead.
    if (!today && PolledType(tradeType)) {
      if (type == "11400") outType = "17300";
      if (type == "11500") outType = "17400";
    }
    std::string key;
    if (type == "13200" && PolledType(tradeType) && has10012Field && stmtKey.empty()) {
      key = logins[i].second;
      r.has10012 = true;
      r.value10012 = key;
    }
    AccountRequest req{outType, RewriteBody(fix::View(msg), r)};
    req.queryKind = type == "11200" ? kQueryFunds : type == "11300" ? kQueryPositions : type == "11400" ? kQueryOrders
                    : type == "11500" ? kQueryFills : kQueryStatement;
    req.queryNo = no;
    Enqueue(a, std::move(req));
  }
  port_.Log(std::string(t::kSentOpen) + Str(type) + "]" + noText);
}

// Looks up the account named in 10285; an unknown name is refused through RefuseOrder. An account
// that has already confirmed is answered here with 13350 and 10151=1, without asking its server;
// otherwise the request is forwarded.
void AccountRelay::Confirm13300(IClientLink& s, const fix::FixPacket& msg) {
  platform::Lock g(st_.mainLock);
  const std::string name = Str(fix::GetField(msg, "10285"));
  AccountSession* a = nullptr;
  // If two accounts share a name, the last one wins.
  for (auto& ap : st_.accounts)
    if (ap->cfg.account == name) a = ap.get();
  if (!a) return RefuseOrder(s, msg, "13300", t::kNoChannel);
  a->confirmClientId = Str(fix::GetField(msg, "10908"));
  if (a->statementConfirmed) {
    fix::FixPacket p;
    fix::BeginReply(p, "13350", true, ClientName(), "OK", "0", port_.Now());
    fix::AddField(p, "10908", a->confirmClientId);
    fix::AddField(p, "10001", ClientName());
    fix::AddField(p, "10285", name);
    fix::AddField(p, "10151", "1");
    if (fix::FinishMessage(p)) s.Send(p);
    port_.Log(std::string(t::kConfirmed13300) + name);
    return;
  }
  Rewrite r;
  r.account = a->cfg.account;
  r.password = a->cfg.password;
  r.hasContract = true;
  r.contract = fix::GetField(msg, "10035");
  Enqueue(*a, AccountRequest{"13300", RewriteBody(fix::View(msg), r)});
  port_.Log(std::string(t::kSent13300) + name);
}

// 13400 and 13500 always go through the first configured account. The contract is shortened only
// when that account has contractFlag set, the exchange is 1 and a contract was given.
void AccountRelay::FirstAccount(IClientLink& s, const fix::FixPacket& msg, std::string_view type) {
  platform::Lock g(st_.mainLock);
  if (st_.accounts.empty()) return;
  AccountSession& a = *st_.accounts[0];
  std::string code = Str(fix::GetField(msg, "10035"));
  if (a.contractFlag && fix::GetField(msg, "10030") == "1" && !code.empty()) code = ShortenContract(code);
  Rewrite r;
  r.account = a.cfg.account;
  r.password = a.cfg.password;
  r.hasContract = !fix::GetField(msg, "10035").empty();
  r.contract = code;
  Enqueue(a, AccountRequest{Str(type), RewriteBody(fix::View(msg), r)});
}

// The refusal is the client's own message, rewritten as the answer type with the block 10901=N,
// 10902=-1 and 10903 set to the reason; a refused 11700 therefore comes back as 11750.
void AccountRelay::RefuseOrder(IClientLink& s, const fix::FixPacket& msg, std::string_view type, const char* reason) {
  const int answer = AnswerTypeFor(types_, type);
  if (answer < 0) return;
  std::string block = std::string("10901=N\x01" "10902=-1\x01" "10903=") + reason + "\x01";
  const std::string client = ClientName();
  Rewrite r;
  r.block = block;
  r.account = client;
  r.channel = fix::GetField(msg, "10285");
  r.hasContract = true;
  r.contract = fix::GetField(msg, "10035");
  fix::FixPacket p;
  fix::BeginMessage(p, std::to_string(answer), ClientName(), "0003", port_.Now());
  AddBody(p, RewriteBody(fix::View(msg), r));
  if (fix::FinishMessage(p)) s.Send(p);
}

// The account and its trading code are found under the main lock. The orders lock is then held
// through the checks, the tracking and the enqueue, so an order is registered before any answer to
// it can be tracked.
void AccountRelay::RouteOrder(IClientLink& s, const fix::FixPacket& msg, std::string_view type) {
  const std::string name = Str(fix::GetField(msg, "10285"));
  const std::string exchange = Str(fix::GetField(msg, "10030"));
  // An empty exchange counts as exchange 0.
  const int exch = exchange.empty() ? 0 : fix::GetFieldInt(exchange);
  AccountSession* a = nullptr;
  std::string code;
  bool flagged = false;
  {
    platform::Lock g(st_.mainLock);
    for (auto& ap : st_.accounts)
      if (ap->cfg.account == name) a = ap.get();
    if (a) {
      // A code row matches when its first value equals the exchange number, or when that value is
      // empty and the exchange is 0; the last matching row gives the code.
      for (const Row& row : a->codes.rows)
        if (fix::GetFieldInt(row[0].second) == exch || (row[0].second.empty() && exch == 0)) code = row[1].second;
      flagged = a->contractFlag;
    }
  }
  platform::Lock g(st_.ordersLock);
  const std::string logTail = Str(type) + "|10001=" + ClientName() + "|10285=" + name;
  if (!a) {
    RefuseOrder(s, msg, type, t::kNoChannel);
    port_.Log(std::string(t::kNoChannelLog) + logTail);
    return;
  }
  if (code.empty()) {
    RefuseOrder(s, msg, type, t::kNoTradingCode);
    port_.Log(std::string(t::kNoTradingCodeLog) + logTail);
    return;
  }
  std::string contract = Str(fix::GetField(msg, "10035"));
  // Only exchange 1 contracts of a flagged account are shortened.
  if (flagged && exch == 1) contract = ShortenContract(contract);
  Rewrite r;
  r.account = a->cfg.account;
  r.password = a->cfg.password;
  r.hasContract = true;
  r.contract = contract;
  r.tradingCode = code;
  AccountRequest req{Str(type), RewriteBody(fix::View(msg), r)};
  req.order = true;
  if (a->state.load() != kAcctLoggedIn) {
    // Not behind a login that may take seconds: the client hears at once that it did not go.
    port_.Log(std::string(t::kNotConnectedLog) + a->cfg.account);
    ErrorAnswer(*a, req);
    return;
  }
  // Registered before it can be answered: the orders lock is held until it is queued.
  if (type == "11700") req.trackSeq = TrackRouted(*a, msg, code);
  Enqueue(*a, std::move(req));
  port_.Log(std::string(t::kSendLog) + Str(type) + "|10001=" + a->cfg.account + "|10040=" + code);
}

// Sets accountStatusWanted and sends one 18002 per account; 10297 is "1" only when the account is
// logged in.
void AccountRelay::AccountList(IClientLink& s) {
  platform::Lock g(st_.mainLock);
  st_.accountStatusWanted = true;
  for (auto& a : st_.accounts) {
    fix::FixPacket p;
    fix::BeginReply(p, "18002", true, ClientName(), "OK", "0", port_.Now());
    fix::AddField(p, "10001", ClientName());
    fix::AddField(p, "10460", opts_.version);
    fix::AddField(p, "10285", a->cfg.account);
    fix::AddField(p, "10118", a->cfg.remark);
    fix::AddField(p, "10297", a->state.load() == kAcctLoggedIn ? "1" : "0");
    if (fix::FinishMessage(p)) s.Send(p);
  }
}

// A header carrying the option count comes first, then one 18020 per option, all sent as one
// sequence. Each packet sits behind a unique_ptr, so the pointers handed to SendSequence stay
// valid while seq grows.
void AccountRelay::OptionList(IClientLink& s) {
  platform::Lock g(st_.mainLock);
  std::vector<std::unique_ptr<fix::FixPacket>> seq;
  seq.push_back(std::make_unique<fix::FixPacket>());
  fix::BeginReply(*seq[0], "18020", true, ClientName(), "OK", "0", port_.Now());
  fix::AddField(*seq[0], "10029", std::to_string(st_.options.size()));
  fix::AddField(*seq[0], "10001", ClientName());
  fix::FinishMessage(*seq[0]);
  for (const OptionRecord& o : st_.options) {
    auto p = std::make_unique<fix::FixPacket>();
    Begin(*p, "18020");
    fix::AddField(*p, "10285", o.key);
    fix::AddField(*p, "10419", o.values[0]);
    fix::AddField(*p, "10420", o.values[1]);
    fix::AddField(*p, "10421", o.values[2]);
    fix::AddField(*p, "10422", o.values[3]);
    fix::FinishMessage(*p);
    seq.push_back(std::move(p));
  }
  std::vector<const fix::FixPacket*> ptrs;
  for (auto& p : seq) ptrs.push_back(p.get());
  s.SendSequence(ptrs.data(), ptrs.size());
}

// Checks the option with OptionSafe, then replaces every stored option with the same key, or
// appends it if none has that key. It is saved through opts_.storeOption when one is set,
// otherwise to the config folder's file.
void AccountRelay::SetOption(IClientLink& s, const fix::FixPacket& msg) {
  platform::Lock g(st_.mainLock);
  OptionRecord o;
  o.key = Str(fix::GetField(msg, "10334"));
  o.values[0] = Str(fix::GetField(msg, "10419"));
  o.values[1] = Str(fix::GetField(msg, "10420"));
  o.values[2] = Str(fix::GetField(msg, "10421"));
  o.values[3] = Str(fix::GetField(msg, "10422"));
  fix::FixPacket p;
  // Whatever reaches the file must read back as the same option and nothing else.
  if (!OptionSafe(o)) {
    port_.Log(t::kOptionRejected);
    fix::BeginReply(p, "18022", false, ClientName(), t::kOptionRejected + 1, "-1", port_.Now());
  } else {
    bool found = false;
    for (OptionRecord& x : st_.options)
      if (x.key == o.key) x = o, found = true;
    if (!found) st_.options.push_back(o);
    if (opts_.storeOption) opts_.storeOption(o);
    else RelayConfigFile::InFolder(configDir_).WriteOption(o);
    fix::BeginReply(p, "18022", true, ClientName(), "OK", "0", port_.Now());
  }
  fix::AddField(p, "10001", ClientName());
  if (fix::FinishMessage(p)) s.Send(p);
}

}  // namespace kx::relay
