/*
 * Answers a scripted trade account's messages for the simulated trade server. Reply() takes the
 * account lock, picks the answer by request type and builds it from the SimBook. It hands order
 * requests, cancels and today's order and fill queries to the SimOrderBook. Configure() sets the
 * order book's account, push mode and preset rows, and runs again each time SetBook() replaces the
 * book. Attach() connects the account to a TradeServer, and DemoBook() builds sample data scaled
 * by the account number.
 */
#include "sim/SimAccount.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Encoding.h"

namespace kx::sim {

namespace {

// Writes the row's pairs as "tag=value" plus SOH, in row order; an empty row gives an empty
// string.
std::string Body(const SimRow& row) {
  std::string b;
  for (const auto& [t, v] : row) b += t + "=" + v + kSoh;
  return b;
}

// Gives the result header that opens every single-record answer and every sequence header: 10901
// Y/N, then code 10902 and text 10903.
std::string Envelope(bool ok, const std::string& code, const std::string& text) {
  return std::string("10901=") + (ok ? "Y" : "N") + kSoh + "10902=" + code + kSoh + "10903=" + text + kSoh;
}

// Today's local date, compared with a query's 10049 to choose between the order book and the past
// rows.
std::string Today() { return platform::FormatDay(platform::LocalNow()); }

}  // namespace

// Request types without their own pair answer with the number plus 50, e.g. "11200" gives "11250"
// and "13400" gives "13450"; a type that does not parse as a positive number comes back unchanged.
std::string SimAccount::AnswerTypeOf(const std::string& req) {
  if (req == "11800") return "13750";
  if (req == "12000") return "12001";
  if (req == "18011") return "18012";
  if (req == "18155") return "18156";
  if (req == "18997") return "18998";
  int n = std::atoi(req.c_str());
  return n > 0 ? std::to_string(n + 50) : req;
}

// Configure runs here so the order book matches the book before Attach.
SimAccount::SimAccount(SimBook book) : book_(std::move(book)) { Configure(); }

// Push mode needs both book.pushes and a trade type other than "2", "5" and "HS": type "5" with
// pushes == true is still polled. The preset rows are replaced on every call.
void SimAccount::Configure() {
  // Caller holds m_ or is the constructor.
  const std::string& tt = book_.tradeType;
  orders_.SetAccount(book_.account);
  orders_.SetPushing(book_.pushes && tt != "2" && tt != "5" && tt != "HS");
  orders_.SetStaticRows(book_.ordersToday, book_.fillsToday);
}

// The login extra is copied into the server now, so a later SetBook does not change the login
// answer unless Attach runs again. The handler keeps `this` and the pusher keeps a reference to
// the server.
void SimAccount::Attach(TradeServer& server) {
  server.SetLoginExtra(LoginExtra());
  server.SetHandler([this](const SimMessage& m) { return Reply(m); });
  orders_.SetPusher([&server](const std::string& type, const std::string& body) { server.Push(type, body); });
}

std::string SimAccount::LoginExtra() const {
  std::lock_guard<std::mutex> g(m_);
  const SimBook& b = book_;
  std::string s = "11002=" + b.tradeType + kSoh + "10320=" + b.loginValue + kSoh;
  if (!b.companyCode.empty()) s += "10551=" + b.companyCode + kSoh;
  // Types "2", "5", "HS" and "201" carry the confirmation under 10317 and all others under 10011.
  // Type "201" switches this tag but does not make the book polled.
  const bool uses10317 = b.tradeType == "2" || b.tradeType == "5" || b.tradeType == "HS" || b.tradeType == "201";
  s += (uses10317 ? "10317=" : "10011=") + b.confirmed + kSoh;
  s += "10473=" + b.number10473 + kSoh;
  return s;
}

void SimAccount::RefuseOn(const std::string& type, const std::string& code, const std::string& text) {
  std::lock_guard<std::mutex> g(m_);
  // One refusal per request type; a second call for the same type replaces the code and text.
  refuse_[type] = {code, text};
}

void SimAccount::SilentOn(const std::string& type) {
  std::lock_guard<std::mutex> g(m_);
  silent_.insert(type);
}

// Configure takes the order book's lock while m_ is held, which keeps the lock order m_ first.
void SimAccount::SetBook(SimBook b) {
  std::lock_guard<std::mutex> g(m_);
  book_ = std::move(b);
  Configure();
}

SimBook SimAccount::book() const {
  std::lock_guard<std::mutex> g(m_);
  return book_;
}

// Sends one header message with 10029 set to the row count, then one message per row. Two rows
// give three messages, and no rows give only the header with 10029=0.
void SimAccount::Sequence(const std::string& type, const SimMessage& m, const std::vector<SimRow>& rows,
                                 std::vector<std::pair<std::string, std::string>>* out) const {
  // Every message of the sequence echoes the query's 10908 and, for a status poll, its 10330.
  std::string echo = "10908=" + m.Field("10908") + kSoh;
  if (!m.Field("10330").empty()) echo += "10330=" + m.Field("10330") + kSoh;
  out->emplace_back(type, Envelope(true, "0", "OK") + echo + "10029=" + std::to_string(rows.size()) + kSoh +
                              "10001=" + book_.account + kSoh);
  for (const SimRow& r : rows) out->emplace_back(type, echo + "10001=" + book_.account + kSoh + Body(r));
}

std::vector<std::pair<std::string, std::string>> SimAccount::Reply(const SimMessage& m) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::pair<std::string, std::string>> out;
  const std::string& t = m.type;
  const std::string answer = AnswerTypeOf(t);
  // Silence is checked before the ledger, so a silenced 11700 is never recorded.
  if (silent_.count(t)) return out;
  auto refused = refuse_.find(t);
  // Every order request reaches the ledger, refused or not.
  if (t == "11700") return orders_.Order(m, refused == refuse_.end() ? nullptr : &refused->second);
  if (refused != refuse_.end()) {
    // The refusal echoes the query's 10908 and, when the request has one, the client's reference
    // 10067.
    std::string body = Envelope(false, refused->second.first, refused->second.second) + "10908=" + m.Field("10908") +
                       kSoh + "10001=" + book_.account + kSoh;
    if (!m.Field("10067").empty()) body += "10067=" + m.Field("10067") + kSoh;
    out.emplace_back(answer, body);
    return out;
  }
  const SimBook& b = book_;
  // A query counts as today's when 10049 is absent or equals today's date; any other date sends
  // 11400/11500 to the past rows.
  const bool today = m.Field("10049").empty() || m.Field("10049") == Today();
  // Only 17600 and 17700 are answered here; for every other type this returns false and falls
  // through to the type checks below.
  if (VolumeParameters(b, m, &out)) return out;
  if (t == "12700") {
    Sequence("12750", m, b.tradingCodes, &out);
  } else if (t == "11200") {
    out.emplace_back("11250", Envelope(true, "0", "OK") + "10908=" + m.Field("10908") + kSoh + "10001=" + b.account +
                                  kSoh + Body(b.funds));
  } else if (t == "11300") {
    Sequence("11350", m, b.positions, &out);
  } else if (t == "18997") {
    Sequence("18998", m, b.combinedDetails, &out);
  } else if (t == "11400" && today) {
    // The order book's answer also lists the book's ordersToday and fillsToday rows, which
    // Configure installed as its preset rows.
    return orders_.OrdersQuery(m);
  } else if (t == "11500" && today) {
    return orders_.FillsQuery(m);
  } else if (t == "11400" || t == "17300") {
    Sequence(answer, m, b.ordersPast, &out);
  } else if (t == "11500" || t == "17400") {
    Sequence(answer, m, b.fillsPast, &out);
  } else if (t == "13200") {
    std::vector<SimRow> rows;
    // Each statement line becomes a row with the single field 10209.
    for (const std::string& line : b.statement) rows.push_back({{"10209", line}});
    Sequence("13250", m, rows, &out);
  } else if (t == "13300") {
    out.emplace_back("13350", Envelope(true, "0", "OK") + "10001=" + b.account + kSoh + "10151=1" + kSoh);
  } else if (t == "13400" && !m.Field("10431").empty()) {
    const std::string code = m.Field("10035");
    auto row = std::find_if(b.limits.begin(), b.limits.end(), [&](const SimRow& r) {
      return std::any_of(r.begin(), r.end(), [&](const auto& f) { return f.first == "10035" && f.second == code; });
    });
    if (row == b.limits.end())
      out.emplace_back(answer, Envelope(false, "-1", "no such contract") + "10001=" + b.account + kSoh + "10035=" + code + kSoh);
    else
      out.emplace_back(answer, Envelope(true, "0", "OK") + "10001=" + b.account + kSoh + Body(*row));
  } else if (t == "13400" || t == "13500") {
    Sequence(answer, m, b.contracts, &out);
  } else if (t == "18011") {
    // This answer always uses 10011 for the confirmation, even for the types whose login uses
    // 10317.
    out.emplace_back("18012", Envelope(true, "0", "OK") + "10001=" + b.account + kSoh + "11002=" + b.tradeType + kSoh +
                                  "10320=" + b.loginValue + kSoh + "10011=" + b.confirmed + kSoh);
  } else if (t == "18155") {
    out.emplace_back("18156", Envelope(true, "0", "OK") + "10001=" + b.account + kSoh + "10473=" + b.number10473 + kSoh);
  } else if (t == "12000") {
    // Numbers run "Q00001", "Q00002", … under m_. These orders are not entered in the order book,
    // so later queries and cancels do not see them.
    char num[16];
    std::snprintf(num, sizeof num, "Q%05d", nextOrder_++);
    std::string ref = "10051=" + std::string(num) + kSoh + "10067=" + m.Field("10067") + kSoh + "10035=" +
                      m.Field("10035") + kSoh + "10040=" + m.Field("10040") + kSoh;
    out.emplace_back(answer, Envelope(true, "0", "OK") + "10001=" + b.account + kSoh + ref + "10057=" +
                                 m.Field("10057") + kSoh + "10058=" + m.Field("10058") + kSoh);
    // In push mode the resting push 12050 (status 3, exchange number "X" plus the same number)
    // goes out in the same reply list, right after the answer.
    if (orders_.pushing())
      out.emplace_back("12050", "10001=" + b.account + kSoh + ref + "10062=X" + num + kSoh + "10053=3" + kSoh);
  } else if (t == "11800") {
    // The order book answers known orders "Y" and unknown ones "N".
    return orders_.Cancel(m);
  }
  return out;
}

// Amounts and codes grow with n: for n = 2 the balance 10014 is "200000.00", 10065 is "190000.00"
// and the trading codes are "80002" and "90002".
SimBook DemoBook(const std::string& account, int n) {
  SimBook b;
  b.account = account;
  b.loginValue = account + "-key";
  b.number10473 = std::to_string(n);
  const std::string bal = std::to_string(100000 * n);
  b.funds = {{"10014", bal + ".00"}, {"10026", "0.00"}, {"10065", std::to_string(95000 * n) + ".00"},
             {"10022", std::to_string(5000 * n) + ".00"}, {"10027", std::to_string(120 * n) + ".00"},
             {"10024", "12.50"}, {"10021", std::to_string(90000 * n) + ".00"}, {"11364", std::to_string(99000 * n) + ".00"},
             {"10015", "0.00"}, {"10378", "1"}, {"10380", "CNY"}, {"10222", "1"}, {"10282", "0"}};
  const std::string id = std::to_string(n);
  b.tradingCodes = {{{"10030", "1"}, {"10040", "8000" + id}, {"10145", "1"}},
                    {{"10030", "2"}, {"10040", "9000" + id}, {"10145", "1"}}};
  b.positions = {{{"10030", "1"}, {"10040", "8000" + id}, {"10035", "cu2606"}, {"10038", "1"}, {"10036", "0"},
                  {"10090", std::to_string(n)}, {"10088", std::to_string(n)}, {"10087", "0"}, {"10089", "0"},
                  {"10140", "5"}, {"10206", "71230.0"}, {"10027", "0"}, {"10301", "0"}, {"10043", "0"},
                  {"10086", "71230.0"}, {"10041", "71230.0"}, {"10024", "3.0"}}};
  b.ordersToday = {{{"10030", "1"}, {"10040", "8000" + id}, {"10051", "10000" + id}, {"10062", "E10000" + id},
                    {"10035", "cu2606"}, {"10208", "0"}, {"10331", "r" + id}, {"10038", "1"}, {"10039", "0"},
                    {"10036", "0"}, {"10057", "1"}, {"10059", "1"}, {"10061", "0"}, {"10063", ""},
                    {"10058", "71230"}, {"10053", "2"}}};
  b.fillsToday = {{{"10030", "1"}, {"10040", "8000" + id}, {"10051", "10000" + id}, {"10064", "T" + id},
                   {"10035", "cu2606"}, {"10012", ""}, {"10093", "71230"}, {"10038", "1"}, {"10039", "0"},
                   {"10059", "1"}, {"10060", "09:30:00"}, {"10036", "0"}, {"10062", "E10000" + id},
                   {"10331", "r" + id}}};
  b.ordersPast = {{{"10030", "1"}, {"10040", "8000" + id}, {"10051", "90000" + id}, {"10062", "E90000" + id},
                   {"10035", "cu2605"}, {"10208", "0"}, {"10331", "p" + id}, {"10038", "0"}, {"10039", "1"},
                   {"10036", "0"}, {"10057", "2"}, {"10059", "2"}, {"10061", "0"}, {"10063", ""},
                   {"10058", "70010"}, {"10053", "2"}}};
  b.fillsPast = {{{"10030", "1"}, {"10040", "8000" + id}, {"10051", "90000" + id}, {"10064", "P" + id},
                  {"10035", "cu2605"}, {"10012", ""}, {"10093", "70010"}, {"10038", "0"}, {"10039", "1"},
                  {"10059", "2"}, {"10060", "14:10:00"}, {"10036", "0"}, {"10062", "E90000" + id},
                  {"10331", "p" + id}}};
  b.contracts = {{{"10030", "1"}, {"10035", "cu2606"}, {"10140", "5"}}};
  b.limits = {{{"10030", "1"}, {"10035", "cu2606"}, {"10045", "78350"}, {"10046", "64110"}}};
  b.margins = {{{"10035", "cu2606"}, {"10161", "0.1"}, {"10017", "0"}, {"10162", "0.12"}, {"10018", "0"}}};
  b.commissions = {{{"10035", "cu"}, {"10361", "0.0001"}, {"10360", "2"}}};
  // Statement lines are converted to GBK, the encoding used for texts on the wire.
  b.statement = {platform::Utf8ToGbk("结算单 " + account), platform::Utf8ToGbk("期末权益 " + bal + ".00")};
  return b;
}

}  // namespace kx::sim
