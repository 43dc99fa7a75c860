// Scripted trading client for the demo: logs in to the relay (which logs every configured
// account in), asks for trading codes, funds, positions, today's orders and fills, places an
// order on one account and cancels it, and logs out, printing the merged answers readably.
//   SimTradingClient HOST PORT ACCOUNT PASSWORD [ORDER-ACCOUNT]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TradingClient.h"
#include "platform/Encoding.h"

using kx::sim::Received;
using kx::sim::TradingClient;

namespace {

// Field values arrive GBK-encoded and are converted to UTF-8 for printing.
std::string U(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

void Raw(const char* what, const std::optional<Received>& m) {
  if (!m) {
    std::printf("client: %s: no answer\n", what);
    return;
  }
  std::string line;
  for (auto& [t, v] : m->fields) {
    // Skips the envelope tags (FIX begin string, body length, checksum, sending time and sequence
    // number), so only the body is printed.
    if (t == "8" || t == "9" || t == "10" || t == "52" || t == "34") continue;
    line += t + "=" + U(v) + " ";
  }
  std::printf("client: %s <- %s\n", what, line.c_str());
  std::fflush(stdout);
}

// A merged answer: the header and the rows it announces. For funds every message is a record
// and the first one's 10029 counts them all.
std::vector<Received> Sequence(TradingClient& c, const std::string& type, bool headerIsRecord) {
  std::vector<Received> out;
  // The first message gets 15 s; each later row gets 5 s. A first message whose 10901 is "N" ends
  // the sequence right there.
  auto first = c.WaitFor(type, 15000);
  if (!first) return out;
  out.push_back(*first);
  if (first->Get("10901") == "N") return out;
  int n = std::atoi(first->Get("10029").c_str());
  // 10029 gives the count n, and a missing or non-numeric value gives 0 and only the header. With
  // n=3, a header-based answer collects 1+3=4 messages, while funds collect 3 in all because the
  // first message already counts. A row that fails to arrive ends the collection early.
  for (int i = headerIsRecord ? 1 : 0; i < n; ++i) {
    auto m = c.WaitFor(type, 5000);
    if (!m) break;
    out.push_back(*m);
  }
  return out;
}

void Table(const char* title, const std::vector<Received>& seq, size_t skip,
           const std::vector<std::pair<std::string, std::string>>& columns) {
  // The count shown always comes from the first message.
  std::printf("\n  %s (%s)\n  ", title, seq.empty() ? "no answer" : ("10029=" + seq[0].Get("10029")).c_str());
  for (auto& [tag, name] : columns) std::printf("%-14s", name.c_str());
  std::printf("\n");
  // Skip is 1 for header-based answers, so the header is not printed as a row, and 0 for funds,
  // where every message is a record.
  for (size_t i = skip; i < seq.size(); ++i) {
    std::printf("  ");
    for (auto& [tag, name] : columns) std::printf("%-14s", U(seq[i].Get(tag)).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  // The value is truncated to 16 bits, so an out-of-range argument quietly becomes another port.
  uint16_t port = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 8507);
  std::string account = argc > 3 ? argv[3] : "demo01";
  std::string password = argc > 4 ? argv[4] : "111111";
  std::string orderAccount = argc > 5 ? argv[5] : "demo02";
  TradingClient c;
  if (!c.Connect(host, port)) {
    std::printf("client: cannot connect to %s:%u (%s)\n", host.c_str(), port, c.lastError.c_str());
    return 1;
  }
  std::printf("client: connected to %s:%u\n", host.c_str(), port);
  // The login account goes both into field 10001 and into the message header; every later message
  // uses the same header account.
  c.Send("A", {{"10001", account}, {"10002", password}, {"10444", "1"}}, account);
  std::printf("client: -> login A as %s (the relay logs every account in first)\n", account.c_str());
  // The long wait leaves time for the relay to log every configured account in before it answers.
  auto login = c.WaitFor("A", 30000);
  Raw("login answer", login);
  // Exit codes: 1 means no connection, 2 a missing or refused login, 3 an order that was not
  // accepted, and 0 success.
  if (!login || login->Get("10901") != "Y") return 2;

  c.Send("12700", {{"10908", "codes-1"}}, account);
  Table("trading codes 12750", Sequence(c, "12750", false), 1, {{"10030", "exchange"}, {"10040", "code"}});

  c.Send("11200", {{"10908", "funds-1"}}, account);
  Table("funds 11250, one record per account", Sequence(c, "11250", true), 0,
        {{"10285", "account"}, {"10014", "balance"}, {"10065", "available"}, {"10022", "margin"},
         {"10473", "10473"}});

  c.Send("11300", {{"10908", "pos-1"}}, account);
  Table("positions 11350", Sequence(c, "11350", false), 1,
        {{"10285", "account"}, {"10035", "contract"}, {"10038", "direction"}, {"10090", "volume"},
         {"10086", "price"}});

  c.Send("11400", {{"10908", "ord-1"}}, account);
  Table("orders of today 11450", Sequence(c, "11450", false), 1,
        {{"10285", "account"}, {"10051", "order"}, {"10035", "contract"}, {"10057", "volume"}, {"10058", "price"}});

  c.Send("11500", {{"10908", "fill-1"}}, account);
  Table("fills of today 11550", Sequence(c, "11550", false), 1,
        {{"10285", "account"}, {"10051", "order"}, {"10064", "fill"}, {"10059", "volume"}, {"10093", "price"}});

  std::printf("\nclient: -> order 11700 on %s: buy 1 cu2606 at 71000\n", orderAccount.c_str());
  // The order names orderAccount in 10285 but travels on the login account's connection.
  c.Send("11700", {{"10285", orderAccount}, {"10030", "1"}, {"10035", "cu2606"}, {"10038", "1"}, {"10039", "0"},
                   {"10057", "1"}, {"10058", "71000"}, {"10067", "local-1"}},
         account);
  auto placed = c.WaitFor("11750", 10000);
  Raw("order answer", placed);
  Raw("order push", c.WaitFor("16850", 10000));
  // The cancel is sent only for an accepted order. It uses the order number from 10051 and builds
  // 10062 as "X" followed by that number.
  if (placed && placed->Get("10901") == "Y") {
    std::printf("client: -> cancel 11800 of order %s\n", placed->Get("10051").c_str());
    c.Send("11800", {{"10285", orderAccount}, {"10030", "1"}, {"10051", placed->Get("10051")},
                     {"10062", "X" + placed->Get("10051")}},
           account);
    Raw("cancel answer", c.WaitFor("13750", 10000));
    Raw("cancel push", c.WaitFor("11850", 10000));
  }
  // A type 5 message with an empty body logs out; the client then only waits to see whether the
  // relay closes the socket.
  c.Send("5", {}, account);
  std::printf("client: -> logout\n");
  std::printf("client: relay %s the connection\n", c.WaitClosed(5000) ? "closed" : "did not close");
  // The result depends only on the order answer; a missing cancel answer or an unclosed connection
  // does not change it.
  return placed && placed->Get("10901") == "Y" ? 0 : 3;
}
