// The maximum volume: requests are forwarded to accounts whose servers answer them; for trade
// type "3" the relay fetches margin and commission parameters once per contract and product,
// caches them per account and computes the answer itself.
#include "relay/accounts/MaxVolume.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/AccountTexts.h"
#include "relay/accounts/UpkeepTexts.h"

namespace kx::relay {

namespace u = upkeep_text;

namespace {

std::string Str(std::string_view v) { return std::string(v); }

// A hostile or broken server cannot grow the list without end.
constexpr size_t kMaxContracts = 65536;


// Per-account values copied under the main lock, so the later loop runs under volumeLock alone.
struct Snapshot {
  AccountSession* a;
  std::string tradeType;
  bool loggedIn;
  bool flagged;
};

}  // namespace

// Commissions are kept per product, which is the letters before the digits when a digit sits at
// index 1 or 2: "a2405" gives "a", "ab2405" gives "ab". Any other code, such as "abc2405", is
// returned whole.
std::string ProductOf(std::string_view c) {
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (c.size() >= 2 && digit(c[1])) return Str(c.substr(0, 1));
  if (c.size() >= 3 && digit(c[2])) return Str(c.substr(0, 2));
  return Str(c);
}

// Accepts "1e3" and "-0.5". It rejects "-" (no digits), "1-2" (strtod stops early, so the end
// check fails), "1e999" (not finite) and any text longer than 64 characters.
bool ParseNumber(std::string_view text, double* out) {
  // Plain decimal notation only: no spaces, hex, "inf" or "nan", which strtod would take.
  if (text.empty() || text.size() > 64) return false;
  bool digits = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') digits = true;
    else if (ch != '+' && ch != '-' && ch != '.' && ch != 'e' && ch != 'E') return false;
  }
  if (!digits) return false;
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Per lot cost is fixed commission + size × price × (commission rate + margin rate) + fixed
// margin, and the answer is funds divided by that, rounded down. With funds 100000, size 10, price
// 4000, rates 0.0001 and 0.1, fixed commission 5 and fixed margin 0: 5 + 40000 × 0.1001 = 4009 per
// lot, and 100000 / 4009 gives 24 lots.
int32_t MaxVolumeOf(double funds, int size, double price, double commissionRate, double commissionFixed,
                    double marginRate, double marginFixed) {
  if (!std::isfinite(funds) || funds <= 0) return 0;
  const double perLot = commissionFixed + static_cast<double>(size) * price * (commissionRate + marginRate) + marginFixed;
  if (!std::isfinite(perLot) || perLot <= 0) return 0;
  const double lots = std::floor(funds / perLot);
  // Converting a double outside int32's range is undefined: clamp first.
  if (!(lots >= 0)) return 0;
  if (lots >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(lots);
}

// Each account answers a request at most once: volumeAnswered is set to volumeSeq, which MaxVolume
// raises for every new request. Every caller shown holds volumeLock.
void AccountRelay::RefuseVolume(AccountSession& a, std::string_view id, std::string_view code,
                                std::string_view text) {
  if (a.volumeAnswered == st_.volumeSeq) return;
  a.volumeAnswered = st_.volumeSeq;
  const std::string client = ClientName();
  fix::FixPacket p;
  fix::BeginReply(p, "12550", false, client, text, code, port_.Now());
  fix::AddField(p, "10908", id);
  fix::AddField(p, "10001", client);
  fix::AddField(p, "10285", a.cfg.account);
  if (fix::FinishMessage(p)) ToClient(p);
}

// Direction "1" uses the long margin terms; any other direction uses the short ones.
void AccountRelay::AnswerVolume(AccountSession& a, const VolumeRequest& v, double funds, int size,
                                const MarginRecord& mr, const CommissionRecord& cr) {
  if (a.volumeAnswered == st_.volumeSeq) return;
  a.volumeAnswered = st_.volumeSeq;
  const bool buy = v.direction == "1";
  const int32_t lots = MaxVolumeOf(funds, size, v.price, cr.rate, cr.fixed, buy ? mr.longRate : mr.shortRate,
                                   buy ? mr.longFixed : mr.shortFixed);
  const std::string client = ClientName();
  fix::FixPacket p;
  fix::BeginReply(p, "12550", true, client, "OK", "0", port_.Now());
  fix::AddField(p, "10908", v.id);
  fix::AddField(p, "10001", client);
  fix::AddField(p, "10141", std::to_string(lots));
  fix::AddField(p, "10030", v.exchange);
  fix::AddField(p, "10035", v.contract);
  fix::AddField(p, "10036", v.hedge);
  fix::AddField(p, "10038", v.direction);
  fix::AddField(p, "10285", a.cfg.account);
  if (fix::FinishMessage(p)) ToClient(p);
}

// Returns 0 for a contract with no known size; callers treat any size of 0 or below as not found.
int ContractSizeOf(RelayState& st, std::string_view contract) {
  platform::Lock g(st.contractsLock);
  for (const ContractSize& c : st.contracts)
    if (c.contract == contract) return c.size;
  return 0;
}

void AccountRelay::ClearVolumeCaches(AccountSession& a) {
  platform::Lock g(st_.volumeLock);
  a.margins[0].clear();
  a.margins[1].clear();
  a.commissions.clear();
}

// Only successful rows are kept, with the code as ContractForClient gives it. A known contract has
// its size updated; a new one is added only while the list holds fewer than kMaxContracts entries.
void AccountRelay::ContractRow(AccountSession& a, const fix::FixPacket& m) {
  // Rows only: the header carries the count.
  if (!fix::GetField(m, "10029").empty() || fix::GetField(m, "10901") == "N") return;
  const std::string code = ContractForClient(a, fix::GetField(m, "10035"), fix::GetField(m, "10030"));
  const int size = fix::GetFieldInt(fix::GetField(m, "10140"));
  if (code.empty() || size <= 0) return;
  platform::Lock g(st_.contractsLock);
  for (ContractSize& c : st_.contracts)
    if (c.contract == code) {
      c.size = size;
      return;
    }
  if (st_.contracts.size() < kMaxContracts) st_.contracts.push_back({code, size});
}

// Rejects a missing contract or a price that is not positive. It then records this request as the
// kept one and raises volumeSeq. Accounts whose trade type is not "3" get the request forwarded as
// 12500. A trade type "3" account is refused when not logged in; otherwise it asks for any missing
// margin (17600) or commission (17700) record, which ContractParams completes later, or it answers
// at once from its cache.
void AccountRelay::MaxVolume(IClientLink& s, const fix::FixPacket& msg) {
  port_.Log(u::kRecv12500);
  VolumeRequest v;
  v.id = Str(fix::GetField(msg, "10908"));
  v.exchange = Str(fix::GetField(msg, "10030"));
  v.contract = Str(fix::GetField(msg, "10035"));
  v.hedge = Str(fix::GetField(msg, "10036"));
  v.direction = Str(fix::GetField(msg, "10038"));
  const std::string_view priceText = fix::GetField(msg, "10058");
  port_.Log(std::string(u::kRecv12500Open) + v.contract + "][" + v.hedge + "][" + v.direction + "][" +
            Str(priceText) + "]");
  // Without a contract or a usable price no account can answer sensibly: say so at once.
  if (!ParseNumber(priceText, &v.price) || v.price <= 0 || v.contract.empty()) {
    const std::string client = ClientName();
    fix::FixPacket p;
    fix::BeginReply(p, "12550", false, client, u::kVolumeBadInput, "-1", port_.Now());
    fix::AddField(p, "10908", v.id);
    fix::AddField(p, "10001", client);
    if (fix::FinishMessage(p)) s.Send(p);
    return;
  }
  // What the logins and the funds queries left, each read under its own lock first.
  std::vector<Snapshot> accounts;
  {
    platform::Lock g(st_.mainLock);
    for (auto& ap : st_.accounts)
      accounts.push_back({ap.get(), ap->tradeType, ap->state.load() == kAcctLoggedIn, ap->contractFlag});
  }
  std::vector<std::optional<double>> funds;
  {
    platform::Lock g(st_.fundsLock);
    for (auto& ap : st_.accounts) {
      std::optional<double> f;
      double x = 0;
      if (ap->funds)
        for (const auto& [tag, value] : *ap->funds)
          if (tag == "10021" && ParseNumber(value, &x)) f = x;
      funds.push_back(f);
    }
  }
  // The contract size is read before volumeLock is taken, and it is the same for every account.
  const int size = ContractSizeOf(st_, v.contract);
  platform::Lock g(st_.volumeLock);
  st_.volume = v;
  ++st_.volumeSeq;
  for (size_t i = 0; i < accounts.size(); ++i) {
    AccountSession& a = *accounts[i].a;
    const bool shorten = accounts[i].flagged && v.exchange == "1";
    const std::string code = shorten ? ShortenContract(v.contract) : v.contract;
    if (accounts[i].tradeType != "3") {
      Rewrite r;
      r.account = a.cfg.account;
      r.password = a.cfg.password;
      r.hasContract = true;
      r.contract = code;
      Enqueue(a, AccountRequest{"12500", RewriteBody(fix::View(msg), r)});
      continue;
    }
    if (!accounts[i].loggedIn) {
      RefuseVolume(a, v.id, "-1", acct_text::kNotConnected);
      continue;
    }
    const MarginRecord* mr = nullptr;
    // margins[1] holds hedge "1" records; margins[0] holds every other hedge value.
    for (const MarginRecord& r : a.margins[v.hedge == "1"])
      if (r.contract == v.contract) mr = &r;
    const std::string product = ProductOf(v.contract);
    const CommissionRecord* cr = nullptr;
    for (const CommissionRecord& r : a.commissions)
      if (r.product == product) cr = &r;
    const std::string head = "10908=" + v.id + "\x01" "10001=" + a.cfg.account + "\x01" "10002=" + a.cfg.password +
                             "\x01" "10035=" + code + "\x01";
    if (!mr) {
      Enqueue(a, AccountRequest{"17600", head + "10036=" + v.hedge + "\x01", false, true});
      port_.Log(std::string(u::kSent17600) + v.contract + "[" + v.hedge + "]");
    }
    if (!cr) {
      Enqueue(a, AccountRequest{"17700", head, false, true});
      port_.Log(std::string(u::kSent17700) + v.contract);
    }
    // The answer waits until both records are cached; ContractParams answers once the missing ones
    // arrive.
    if (!mr || !cr) continue;
    if (size <= 0) {
      port_.Log(std::string(u::kNotFound) + v.contract);
      RefuseVolume(a, v.id, "-1", u::kVolumeNoContract);
    } else if (!funds[i]) {
      RefuseVolume(a, v.id, "-1", u::kVolumeNoFunds);
    } else {
      AnswerVolume(a, v, *funds[i], size, *mr, *cr);
    }
  }
}

// The third field's value tells the margin answer 17650 apart from the commission answer. An
// answer whose 10908 is not the kept request's id is dropped. A failure is passed on as a refusal
// with the server's code and text. A good answer is stored, replacing any earlier record for the
// same contract or product, and the account is answered once both records exist.
void AccountRelay::ContractParams(AccountSession& a, const fix::FixPacket& m) {
  const bool margin = fix::View(m).Value(3) == "17650";
  std::optional<double> funds;
  {
    platform::Lock g(st_.fundsLock);
    double x = 0;
    if (a.funds)
      for (const auto& [tag, value] : *a.funds)
        if (tag == "10021" && ParseNumber(value, &x)) funds = x;
  }
  std::string kept;
  {
    platform::Lock g(st_.volumeLock);
    kept = st_.volume.contract;
  }
  const int size = ContractSizeOf(st_, kept);
  platform::Lock g(st_.volumeLock);
  const VolumeRequest v = st_.volume;
  port_.Log(margin ? u::kRecv17650 : u::kRecv17750);
  // Only the answer to the request kept now counts; an older one has nobody waiting for it.
  if (fix::GetField(m, "10908") != v.id) return;
  if (fix::GetField(m, "10901") != "Y")
    return RefuseVolume(a, v.id, fix::GetField(m, "10902"), fix::GetField(m, "10903"));
  port_.Log(margin ? u::kRecv17650Ok : u::kRecv17750Ok);
  std::string_view code = fix::GetField(m, "10035");
  const std::string contract = code.empty() ? v.contract : ContractForClient(a, code, fix::GetField(m, "10030"));
  auto number = [&](std::string_view tag, double* out) { return ParseNumber(fix::GetField(m, tag), out); };
  if (margin) {
    MarginRecord r;
    r.contract = contract;
    if (!number("10161", &r.longRate) || !number("10017", &r.longFixed) || !number("10162", &r.shortRate) ||
        !number("10018", &r.shortFixed))
      return RefuseVolume(a, v.id, "-1", u::kVolumeBadInput);
    if (ContractSizeOf(st_, contract) <= 0) port_.Log(std::string(u::kNotFound) + contract);
    const std::string_view hedge = fix::GetField(m, "10036");
    // The hedge in the answer picks the list; when the answer has none, the kept request's hedge
    // is used.
    auto& list = a.margins[(hedge.empty() ? std::string_view(v.hedge) : hedge) == "1"];
    bool replaced = false;
    for (MarginRecord& x : list)
      if (x.contract == r.contract) x = r, replaced = true;
    if (!replaced) list.push_back(r);
  } else {
    CommissionRecord r;
    r.product = ProductOf(contract);
    if (!number("10361", &r.rate) || !number("10360", &r.fixed))
      return RefuseVolume(a, v.id, "-1", u::kVolumeBadInput);
    bool replaced = false;
    for (CommissionRecord& x : a.commissions)
      if (x.product == r.product) x = r, replaced = true;
    if (!replaced) a.commissions.push_back(r);
  }
  // The answer is computed once both records of the kept request are here.
  const MarginRecord* mr = nullptr;
  for (const MarginRecord& r : a.margins[v.hedge == "1"])
    if (r.contract == v.contract) mr = &r;
  const CommissionRecord* cr = nullptr;
  for (const CommissionRecord& r : a.commissions)
    if (r.product == ProductOf(v.contract)) cr = &r;
  if (!mr || !cr) return;
  if (size <= 0) return RefuseVolume(a, v.id, "-1", u::kVolumeNoContract);
  if (!funds) return RefuseVolume(a, v.id, "-1", u::kVolumeNoFunds);
  AnswerVolume(a, v, *funds, size, *mr, *cr);
}

}  // namespace kx::relay
