// Answers and pushes of any bytes to the trading handlers (orders, positions, fills, funds,
// bank, position details, combined positions, price limits): whatever the fields hold, the
// stores stay consistent (no crash, no negative volume left in an order, every list count back
// at zero once its records ran out, no combined position with more closable lots than lots).
// The first byte picks the message type and the trade type; the rest is the received text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TradeBooks.h"
#include "TradeLink.h"
#include "TradeUserImpl.h"

namespace {

// A link that is never connected: requests the handlers send are answered as failed sends.
class DownLink final : public kx::engine::LinkPort {
 public:
  int NewLink() override { return 1; }
  int DelLink() override { return 1; }
  int Init(const char*, int) override { return 0; }
  int Set(const char*, const char*, int, int) override { return 0; }
  int SetProxy(int, const char*, int, int, const char*, const char*) override { return 0; }
  int Login(const char*) override { return -2; }
  int Send(const char*, const char*) override { return -2; }
  int Take() override { return -1; }
  const char* Received() const override { return ""; }
  int State() override { return 0; }
  void SetNotify(int) override {}
};

CTradeUserImpl& Engine() {
  static CTradeUserImpl* impl = [] {
    const auto dir = std::filesystem::temp_directory_path() / "kx_trade_fuzz";
    std::filesystem::create_directories(dir);
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    s.link = std::make_unique<DownLink>();
    return new CTradeUserImpl(std::move(s));
  }();
  return *impl;
}

constexpr int kTypes[] = {11750, 16850, 13750, 11850, 11450, 11350, 11550, 11950, 11250, 16150, 18014, 13050, 13150, 18114,
                          18998, 13450};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CTradeUserImpl& e = Engine();
  constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
  const int type = kTypes[data[0] % kTypeCount];
  // Trade type 3 (with this connection's id "C1", so pushes of other connections are told
  // apart) or 0; a logon answer switches only when the input asks for the other one.
  const int tradeType = (data[0] / kTypeCount) % 2 == 1 ? 3 : 0;
  if (e.TradeType() != tradeType) {
    const std::string logon = "35=11050\x01" "10901=Y\x01" "11002=" + std::to_string(tradeType) + "\x01" "16003=C1\x01";
    std::unique_ptr<CTradeMsg> l = e.FromReceived(logon.data(), logon.size());
    e.HandleMessage(*l, 11050);
  }
  std::string text = "35=" + std::to_string(type) + "\x01";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<CTradeMsg> m = e.FromReceived(text.data(), text.size());
  e.HandleMessage(*m, type);
  kx::engine::TradeBooks& b = e.Books();
  for (const KXTD_Order& o : b.Orders().All()) {
    if (o.m_nRemaining < 0 || o.m_nTraded < 0 || o.m_nCancelled < 0) std::abort();
  }
  if (b.Orders().Expected() < 0 || b.Positions().Expected() < 0 || b.Fills().Expected() < 0 ||
      b.Combined().Expected() < 0)
    std::abort();
  KXTD_Position c{};
  for (int i = 0; b.Combined().At(i, &c); ++i) {
    if (c.m_nVolume <= 0 || c.m_nClosable < 0 || c.m_nClosable > c.m_nVolume) std::abort();
  }
  // Keep the engine small across inputs.
  if (b.Orders().Count() > 1000) b.Clear();
  return 0;
}
