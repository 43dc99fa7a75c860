// The engine calls the host's callbacks by their slot in the object's table, whatever the
// host's header says. This builds a callback object by hand (offset, type information, then
// five slots, as the platform's C++ ABI lays a table out) and checks which slot each kind of
// work reaches, with which arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "TradeUserImpl.h"
#include "support/FakeLink.h"

namespace kx::engine::testing {
namespace {

struct Call {
  int slot;
  int a;
  int b;
  std::string text;
};
std::vector<Call> g_calls;

void Slot0(void*, int type, CTradeMsg* msg, int result) {
  char v[128];
  msg->GetField(10903, v);
  g_calls.push_back({0, type, result, v});
}
void Slot1(void*, int state) { g_calls.push_back({1, state, 0, {}}); }
void Slot2(void*, int code) { g_calls.push_back({2, code, 0, {}}); }
void Slot3(void*, int kind, void* data, int extra) {
  g_calls.push_back({3, kind, extra, data ? static_cast<const char*>(data) : ""});
}
void Slot4(void*, KXTD_Order* o) { g_calls.push_back({4, o->m_nVolume, 0, o->m_szLocalNo}); }

// Only lends its type information to the hand-made table (checked by sanitizers on each call).
struct TypeDonor : CTradeUserSpi {};

struct HandMadeSpi {
  const void* const* vptr;
};

const void* const kTable[] = {
    reinterpret_cast<const void*>(0),  // offset to the top of the object
    &typeid(TypeDonor),
    reinterpret_cast<const void*>(&Slot0),
    reinterpret_cast<const void*>(&Slot1),
    reinterpret_cast<const void*>(&Slot2),
    reinterpret_cast<const void*>(&Slot3),
    reinterpret_cast<const void*>(&Slot4),
};

TEST(CallbackSlotsTest, ShouldCallEachCallbackThroughItsOwnSlot) {
  g_calls.clear();
  auto link = std::make_unique<FakeLink>();
  FakeLink* fake = link.get();
  CTradeUserImpl::Settings s;
  s.programDir = ::testing::TempDir();
  s.link = std::move(link);
  s.reloginWaitMs = 0;
  s.reloginFailPauseMs = 0;
  CTradeUserImpl impl(std::move(s));
  ASSERT_TRUE(impl.Start());
  HandMadeSpi spi{kTable + 2};
  impl.SetSpi(reinterpret_cast<CTradeUserSpi*>(&spi));

  // Logged in, then the link drops and the relogin is refused for good.
  fake->loginResult = 0;
  KXTD_Login rec{};
  std::strcpy(rec.m_szUserId, "u1");
  ASSERT_EQ(impl.Login(rec), 0);
  impl.PostNotify(4);
  auto text = new char[255];
  std::strcpy(text, "event text");
  impl.PostEvent(10, text, 77);
  KXTD_Order order{};
  order.m_nVolume = 5;
  std::strcpy(order.m_szLocalNo, "L1");
  impl.PostOrderUpdate(order);
  auto msg = impl.NewRequest(11750);
  msg->AddField(10903, "why");
  impl.PostInjected(std::move(msg));
  impl.RunCycle();  // link up: notification, order, event, injected message
  fake->state = 0;
  fake->loginResult = -8001;
  impl.RunCycle();  // link down: 2, 3, then -8001

  const std::vector<std::pair<int, int>> expected = {{2, 4}, {4, 5}, {3, 10}, {0, 11750}, {1, 2}, {1, 3}, {1, -8001}};
  ASSERT_EQ(g_calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_calls[i].slot, expected[i].first) << i;
    EXPECT_EQ(g_calls[i].a, expected[i].second) << i;
  }
  EXPECT_EQ(g_calls[1].text, "L1");
  EXPECT_EQ(g_calls[2].text, "event text");
  EXPECT_EQ(g_calls[2].b, 77);
  EXPECT_EQ(g_calls[3].b, -1);  // a type the engine does not handle
  EXPECT_EQ(g_calls[3].text, "why");
  EXPECT_EQ(impl.LoginState(), 0);
  impl.Shutdown();
}

}  // namespace
}  // namespace kx::engine::testing
