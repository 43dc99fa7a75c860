// SimTerminal: drives one engine object as a terminal does. Usage:
//   SimTerminal <host> <port> <user> <password> [query] [order]
// Creates and initialises the engine, registers its callbacks, logs in, optionally sends a
// funds query and waits a few seconds for its answer, optionally places one order (cu2606, buy,
// open, 1 lot at 71230) and waits for the exchange's word on it, then shows the engine's order
// list through a list view made by the library, and releases the engine. Every callback and
// every row of the list is printed as one line on stdout (texts converted to UTF-8). Exit code 0
// when the login succeeded (and, with a query, when its answer arrived; with an order, when the
// exchange's word on it arrived), 1 otherwise.
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kxtrade/KXTradeListView.h"
#include "kxtrade/TradeUserApi.h"

namespace {

class Terminal final : public CTradeUserSpi {
 public:
  std::atomic<int> fundsAnswers{0};
  // Updates of orders this engine placed that tell where the exchange has them (not 13, on its
  // way, nor 6, taken by the server only).
  std::atomic<int> placedAnswers{0};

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
    if (order->m_szLocalNo[0] && order->m_nStatus != 13 && order->m_nStatus != 6) ++placedAnswers;
    std::fflush(stdout);
  }
};

void Put(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);
}

// GBK as a terminal shows it: UTF-8, a byte that does not convert shown as '?'.
std::string Utf8(const std::string& gbk) {
  iconv_t cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string out;
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  while (inLeft > 0) {
    char buf[256];
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++in;
      --inLeft;
    }
  }
  ::iconv_close(cd);
  return out;
}

// Waits up to ten seconds for done().
template <class F>
bool WaitFor(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Every order the engine lists, one line per row with its columns as the list shows them.
void PrintOrders(CTradeUserApi* api) {
  HWND list = KXTD_CreateListView();
  if (!list) return;
  CString all;
  api->ListOrder(list, 0, all);
  const int rows = KXTD_GetListRowNum(list);
  std::printf("Orders %d\n", rows);
  for (int row = 0; row < rows; ++row) {
    std::string line = "Order";
    for (int column = 0, n = KXTD_GetListColumnNum(list, row); column < n; ++column) {
      char text[256];
      const int length = KXTD_GetListItemText(list, row, column, text, sizeof text);
      line += ' ';
      line += length > 0 ? Utf8(text) : "-";
    }
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  KXTD_DestroyListView(list);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <host> <port> <user> <password> [query] [order]\n", argv[0]);
    return 2;
  }
  bool query = false, order = false;
  for (int i = 5; i < argc; ++i) {
    query = query || std::strcmp(argv[i], "query") == 0;
    order = order || std::strcmp(argv[i], "order") == 0;
  }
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
    ok = WaitFor([&] { return terminal.fundsAnswers.load() > 0; });
  }
  if (ok && order) {
    KXTD_Order o{};
    Put(o.m_szContract, sizeof o.m_szContract, "cu2606");
    o.m_cDirection = '1';
    Put(o.m_szOffset, sizeof o.m_szOffset, "0");
    Put(o.m_szHedge, sizeof o.m_szHedge, "1");
    o.m_nVolume = 1;
    o.m_dPrice = 71230;
    o.m_nOrderKind = 1;
    o.m_nSource = 1;
    o.m_nChaseNo = -1;
    o.m_nReverseNo = -1;
    std::printf("TradeOrder %d\n", api->TradeOrder(&o));
    std::fflush(stdout);
    ok = WaitFor([&] { return terminal.placedAnswers.load() > 0; });
  }
  if (r == 0) PrintOrders(api);
  std::printf("Release %d\n", api->Release());
  std::fflush(stdout);
  return ok ? 0 : 1;
}
