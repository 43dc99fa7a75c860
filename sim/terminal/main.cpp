// SimTerminal: drives one engine object as a terminal does. Usage:
//   SimTerminal <host> <port> <user> <password> [query]
// Creates and initialises the engine, registers its callbacks, logs in, optionally sends a
// funds query and waits a few seconds for its answer, then releases the engine. Every callback
// is printed as one line on stdout. Exit code 0 when the login succeeded (and, with a query,
// when its answer arrived), 1 otherwise.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kxtrade/TradeUserApi.h"

namespace {

class Terminal final : public CTradeUserSpi {
 public:
  std::atomic<int> fundsAnswers{0};

  void OnRspMessage(int msgType, CTradeMsg* msg, int result) override {
    char ok[128];
    msg->GetField(10901, ok);
    std::printf("OnRspMessage %d result=%d 10901=%s\n", msgType, result, ok);
    if (msgType == 11250) ++fundsAnswers;
    std::fflush(stdout);
  }
  void OnLinkState(int state) override {
    std::printf("OnLinkState %d\n", state);
    std::fflush(stdout);
  }
  void OnNotify(int code) override {
    std::printf("OnNotify %d\n", code);
    std::fflush(stdout);
  }
  void OnEngineEvent(int kind, void* data, int extra) override {
    std::printf("OnEngineEvent %d extra=%d%s\n", kind, extra, kind == 10 && data ? " (text)" : "");
    std::fflush(stdout);
  }
  void OnOrderUpdate(KXTD_Order* order) override {
    // Orders placed elsewhere (today's list at login) have no local number of this engine.
    std::printf("OnOrderUpdate local=%s order=%s %s status=%d\n", order->m_szLocalNo[0] ? order->m_szLocalNo : "-",
                order->m_szOrderNo, order->m_szContract, static_cast<int>(order->m_nStatus));
    std::fflush(stdout);
  }
};

void Put(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <host> <port> <user> <password> [query]\n", argv[0]);
    return 2;
  }
  const bool query = argc > 5 && std::strcmp(argv[5], "query") == 0;
  Terminal terminal;
  CTradeUserApi* api = CTradeUserApi::CreateApi();
  if (!api || api->Init() != 0) {
    std::fprintf(stderr, "the engine could not be initialised\n");
    return 1;
  }
  api->SetSpi(&terminal);

  KXTD_Login login{};
  login.m_nMarketKind = 0;
  Put(login.m_szUserId, sizeof login.m_szUserId, argv[3]);
  Put(login.m_szPassword, sizeof login.m_szPassword, argv[4]);
  Put(login.m_szFuturesType, sizeof login.m_szFuturesType, "1");
  login.m_nBalancing = 1;
  Put(login.m_server.m_szName, sizeof login.m_server.m_szName, "sim");
  Put(login.m_server.m_szAddress, sizeof login.m_server.m_szAddress, argv[1]);
  login.m_server.m_nPort = std::atoi(argv[2]);
  api->AddIP(&login.m_server);

  const int r = api->Login(&login);
  std::printf("Login %d state=%d\n", r, api->GetLoginState());
  char folder[33] = {};
  if (api->EncryptUserName(folder) == 1) std::printf("UserFolder %s\n", folder);
  bool ok = r == 0;
  if (ok && query) {
    std::printf("Refresh %d\n", api->Refresh(11200));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (terminal.fundsAnswers.load() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ok = terminal.fundsAnswers.load() > 0;
  }
  std::printf("Release %d\n", api->Release());
  std::fflush(stdout);
  return ok ? 0 : 1;
}
