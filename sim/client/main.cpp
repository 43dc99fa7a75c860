// Scripted trading client for the demo: logs in to the relay, sends a test request, a funds
// query and a logout, and prints each step and answer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TradingClient.h"
#include "platform/Encoding.h"

using kx::sim::Received;
using kx::sim::TradingClient;

static void Show(const char* what, const std::optional<Received>& m) {
  if (!m) {
    std::printf("client: %s: no answer\n", what);
    return;
  }
  std::string line;
  for (auto& [t, v] : m->fields) {
    if (t == "8" || t == "9" || t == "10" || t == "52") continue;
    line += t + "=" + platform::GbkToUtf8(v) + " ";
  }
  std::printf("client: %s <- %s\n", what, line.c_str());
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  uint16_t port = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 8507);
  std::string account = argc > 3 ? argv[3] : "demo01";
  std::string password = argc > 4 ? argv[4] : "111111";
  TradingClient c;
  if (!c.Connect(host, port)) {
    std::printf("client: cannot connect to %s:%u (%s)\n", host.c_str(), port, c.lastError.c_str());
    return 1;
  }
  std::printf("client: connected to %s:%u\n", host.c_str(), port);
  c.Send("A", {{"10001", account}, {"10002", password}, {"10444", "1"}}, account);
  std::printf("client: -> login A as %s\n", account.c_str());
  auto login = c.WaitFor("A", 30000);
  Show("login answer", login);
  if (!login || login->Get("10901") != "Y") return 2;
  c.Send("1", {{"112", "demo-1"}}, account);
  std::printf("client: -> test request 112=demo-1\n");
  Show("heartbeat", c.WaitFor("0", 5000));
  c.Send("11200", {{"10908", "q-1"}}, account);
  std::printf("client: -> funds query 11200 10908=q-1\n");
  // Without accounts behind it yet the relay logs the query as unhandled and stays connected.
  if (auto m = c.Receive(1000)) Show("answer", m);
  // Stay quiet and let the relay's own heartbeat arrive (it sends one after 30 s without sending).
  std::printf("client: waiting quietly for the relay's heartbeat (about 30 s)...\n");
  std::fflush(stdout);
  Show("relay heartbeat", c.WaitFor("0", 40000));
  c.Send("5", {}, account);
  std::printf("client: -> logout\n");
  std::printf("client: relay %s the connection\n", c.WaitClosed(5000) ? "closed" : "did not close");
  return 0;
}
