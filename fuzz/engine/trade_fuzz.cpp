// Answers and pushes of any bytes to the trading handlers (orders, positions, fills, funds,
// bank, position details, combined positions, price limits): whatever the fields hold, the
// stores stay consistent (no crash, no negative volume left in an order, every list count back
// at zero once its records ran out, no combined position with more closable lots than lots).
// The first byte picks the message type (its low 7 bits) and the trade type (its high bit: 3,
// else 0); the rest is the received text.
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

// Two engines: one of trade type 0, and one of trade type 3 (the local books, the fill list's
// closing-fill matching), each given its logon answer once.
CTradeUserImpl& Engine(bool tradeType3) {
  auto make = [](const char* name, const char* tradeType) {
    const auto dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    s.link = std::make_unique<DownLink>();
    auto* impl = new CTradeUserImpl(std::move(s));
    const std::string logon = std::string("35=11050\x01" "10901=Y\x01" "10001=12345678\x01" "11002=") + tradeType + "\x01";
    std::unique_ptr<CTradeMsg> m = impl->FromReceived(logon.data(), logon.size());
    impl->HandleMessage(*m, 11050);
    return impl;
  };
  static CTradeUserImpl* plain = make("kx_trade_fuzz", "0");
  static CTradeUserImpl* local = make("kx_trade_fuzz3", "3");
  return tradeType3 ? *local : *plain;
}

constexpr int kTypes[] = {11750, 16850, 13750, 11850, 11450, 11350, 11550, 11950, 11250, 16150, 18014, 13050, 13150, 18114,
                          18998, 13450};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CTradeUserImpl& e = Engine((data[0] & 0x80) != 0);
  const int type = kTypes[(data[0] & 0x7F) % (sizeof kTypes / sizeof kTypes[0])];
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
  // A combined position never holds more closable lots than lots, nor fewer than none.
  KXTD_Position c{};
  for (int i = 0; b.Combined().At(i, &c); ++i) {
    if (c.m_nVolume <= 0 || c.m_nClosable < 0 || c.m_nClosable > c.m_nVolume) std::abort();
  }
  // Keep the engine small across inputs.
  if (b.Orders().Count() > 1000) b.Clear();
  return 0;
}
