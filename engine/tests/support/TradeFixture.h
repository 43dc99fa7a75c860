// An engine on a scripted link that trades: the host's order copies are kept whole, the
// sender's waits are recorded instead of slept, and messages are delivered cycle by cycle.
#pragma once
#include <chrono>
#include <thread>

#include "TradeBooks.h"
#include "support/EngineFixture.h"

namespace kx::engine::testing {

class OrderSpi : public RecordingSpi {
 public:
  std::vector<KXTD_Order> copies;
  void OnOrderUpdate(KXTD_Order* o) override {
    {
      std::lock_guard<std::mutex> g(m);
      copies.push_back(*o);
    }
    RecordingSpi::OnOrderUpdate(o);
  }
  std::vector<KXTD_Order> Copies() {
    std::lock_guard<std::mutex> g(m);
    return copies;
  }
  std::vector<int> Statuses() {
    std::lock_guard<std::mutex> g(m);
    std::vector<int> v;
    for (const auto& o : copies) v.push_back(+o.m_nStatus);
    return v;
  }
  void ClearCopies() {
    std::lock_guard<std::mutex> g(m);
    copies.clear();
  }
  std::vector<Received> Messages() {
    std::lock_guard<std::mutex> g(m);
    return messages;
  }
};

// The value of a tag in a sent body or a received text ("" when missing).
inline std::string FieldIn(const std::string& text, int tag) {
  const std::string key = std::to_string(tag) + "=";
  size_t at = 0;
  for (;;) {
    at = text.find(key, at);
    if (at == std::string::npos) return "";
    if (at == 0 || text[at - 1] == '\x01') break;
    at += key.size();
  }
  const size_t start = at + key.size();
  const size_t end = text.find('\x01', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline KXTD_Order MakeOrder(const char* contract = "cu2606", char direction = '1', const char* offset = "0",
                            int volume = 2, double price = 71230.0) {
  KXTD_Order o = BlankOrder();
  std::strcpy(o.m_szContract, contract);
  o.m_cDirection = direction;
  std::strcpy(o.m_szOffset, offset);
  std::strcpy(o.m_szHedge, "1");
  o.m_nVolume = volume;
  o.m_dPrice = price;
  return o;
}

class TradeFixture : public EngineFixture {
 protected:
  void Adjust(CTradeUserImpl::Settings& s) override {
    s.orderPause = [this](uint32_t ms) {
      std::lock_guard<std::mutex> g(pauseLock);
      pauses.push_back(ms);
      clock.Advance(ms);
      return false;
    };
  }
  void SetUp() override {
    EngineFixture::SetUp();
    impl->SetSpi(&ospi);
  }
  TradeBooks& Books() { return impl->Books(); }
  // Logs in and completes the day's (empty) order list, which orders wait for after a login.
  void LogIn(const char* user = "12345678") {
    EngineFixture::LogIn(user);
    ListDone();
  }
  void ListDone() {
    Deliver("35=11450|10901=Y|10029=0|");
    ASSERT_FALSE(Books().Holding());
  }

  // The requests of a type sent so far.
  std::vector<std::string> SentOf(const std::string& type) {
    std::vector<std::string> v;
    for (const auto& [t, body] : link->Sent())
      if (t == type) v.push_back(body);
    return v;
  }
  // Waits (bounded, real clock) until the sender has nothing left to do.
  void SenderIdle() {
    for (int i = 0; i < 5000 && Books().PendingJobs() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Books().PendingJobs(), 0) << "the sender did not finish";
  }
  // Places an order and returns its local number.
  std::string Place(const KXTD_Order& o) {
    const size_t before = SentOf("11700").size();
    Books().TradeOrder(o);
    SenderIdle();
    const auto sent = SentOf("11700");
    if (sent.size() != before + 1) return "";
    return FieldIn(sent.back(), 10067);
  }
  // Hands messages to the engine as received and runs cycles until their updates arrived.
  void Deliver(const std::vector<std::string>& texts) {
    for (const auto& t : texts) link->Queue(Soh(t));
    impl->RunCycle();
    impl->RunCycle();
  }
  void Deliver(const std::string& text) { Deliver(std::vector<std::string>{text}); }
  KXTD_Order Stored(int key, const std::string& id) {
    KXTD_Order o{};
    auto found = Books().Orders().Find(static_cast<OrderStore::Key>(key), id);
    if (found) o = *found;
    return o;
  }

  OrderSpi ospi;
  std::mutex pauseLock;
  std::vector<uint32_t> pauses;
};

// Replaces "{L}" in a script line by the local number.
inline std::string WithLocal(std::string s, const std::string& local) {
  for (size_t at = s.find("{L}"); at != std::string::npos; at = s.find("{L}"))
    s.replace(at, 3, local);
  return s;
}

}  // namespace kx::engine::testing
