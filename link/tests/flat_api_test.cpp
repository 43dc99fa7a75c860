// The exported forms as callers use them: flat functions looked up by name in the library
// loaded by its Windows file name, and the SLink object linked in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/LinkManager.h"
#include "platform/Library.h"
#include "sim/TradeServer.h"

namespace {

using kx::sim::Soh;

// Entry points resolved by name from the loaded library; Load fills each pointer and stops at the
// first name that is not exported.
struct Api {
  void* lib = nullptr;
  void* (*NewLink)(bool);
  int (*DelLink)(void*);
  int (*Init)(void*, const char*, int);
  int (*Set)(void*, const char*, const char*, int, int);
  int (*A)(void*, const char*);
  int (*Send)(void*, const char*, const char*);
  int (*GetRecvBuffA)(void*);
  int (*RecvBuff)(void*, char*);
  int (*GetState)(void*);
  int (*SetNotify)(void*, int);
  void (*SslInit)();

  // Templated so each pointer keeps its own function type; the void* from GetProc is cast to it.
  template <class F>
  void Get(F*& f, const char* name) {
    f = reinterpret_cast<F*>(platform::GetProc(lib, name));
    ASSERT_NE(f, nullptr) << name;
  }
  void Load() {
    std::string err;
    lib = platform::LoadLibraryByName("CTA_LinkManager.dll", {}, &err);
    ASSERT_NE(lib, nullptr) << err;
    Get(NewLink, "DEPHI_NewLink");
    Get(DelLink, "DEPHI_DelLink");
    Get(Init, "DEPHI_Init");
    Get(Set, "DEPHI_Set");
    Get(A, "DEPHI_A");
    Get(Send, "DEPHI_Send");
    Get(GetRecvBuffA, "DEPHI_GetRecvBuffA");
    Get(RecvBuff, "DEPHI_RecvBuff");
    Get(GetState, "DEPHI_GetState");
    Get(SetNotify, "DEPHI_SetNotify");
    Get(SslInit, "SSL_Init");
  }
};

class FlatApiTest : public ::testing::Test {
 protected:
  // Without this wrapper, a failed lookup would return only from Load, and the test would go on
  // calling null pointers.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(api.Load()); }
  Api api;
};

// Each entry point given a null handle returns a fixed value; GetState reports 0, the same value a
// fresh unconnected link gives below.
TEST_F(FlatApiTest, ShouldAnswerNullHandlesWithTheirDocumentedValues) {
  char buf[4096];
  EXPECT_EQ(api.DelLink(nullptr), -1);
  EXPECT_EQ(api.Init(nullptr, "h", 1), -2);
  EXPECT_EQ(api.Set(nullptr, "a", "b", 30, 1), -1);
  EXPECT_EQ(api.A(nullptr, "10001=x\x01"), -2);
  EXPECT_EQ(api.Send(nullptr, "", "0"), kx::link::kSendNullHandle);
  EXPECT_EQ(api.GetRecvBuffA(nullptr), -1);
  EXPECT_EQ(api.RecvBuff(nullptr, buf), -1);
  EXPECT_EQ(api.GetState(nullptr), 0);
  EXPECT_EQ(api.SetNotify(nullptr, 3), -1);
}

TEST_F(FlatApiTest, ShouldRefuseSendsThatQueueNothingWithDistinctCodes) {
  void* l = api.NewLink(false);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(api.GetRecvBuffA(l), -1);
  EXPECT_EQ(api.GetState(l), 0);
  // A type not starting with "A" is refused while not connected, unlike the "A" types queued
  // below.
  EXPECT_EQ(api.Send(l, "1=2\x01", "D"), kx::link::kSendNotConnected);
  EXPECT_EQ(api.Send(l, std::string(4097, 'x').c_str(), "A1"), kx::link::kSendTooLong);
  // A 4,050-byte body gets the same code, so the limit covers more than the body length alone.
  EXPECT_EQ(api.Send(l, std::string(4050, 'x').c_str(), "A1"), kx::link::kSendTooLong);
  // In state 0 a type beginning with "A" is queued; nothing sends it, so the queue fills.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(api.Send(l, "1=2\x01", "A1"), 0) << i;
  // Exactly 3,000 queued sends succeed; the next one gets the queue-full code instead.
  EXPECT_EQ(api.Send(l, "1=2\x01", "A1"), kx::link::kSendQueueFull);
  // DelLink answers 1 for a live handle, against -1 for the null handle above.
  EXPECT_EQ(api.DelLink(l), 1);
}

TEST_F(FlatApiTest, ShouldExportOnlyWhatACallerDrivesALinkWith) {
  void (*sTest)(const char*) = nullptr;
  api.Get(sTest, "S_Test");
  sTest("hello");  // resolved by the relay, never called: it only traces
  // The trace hook and the flat proxy setter are not part of the interface (proxies are set
  // through SLink::S_SetProxy).
  EXPECT_EQ(platform::GetProc(api.lib, "LinkSetTraceHook"), nullptr);
  EXPECT_EQ(platform::GetProc(api.lib, "DEPHI_SetProxy"), nullptr);
}

TEST_F(FlatApiTest, ShouldLogInExchangeAndCopyWholeReceiveText) {
  kx::sim::TradeServer server;
  ASSERT_TRUE(server.Start());
  // The simulator answers each 11200 with an 11250 carrying these fields, which is what
  // GetRecvBuffA waits for below.
  server.AddAnswer("11200", "11250", Soh("10901=Y|10902=0|10903=OK|"));
  api.SslInit();
  void* l = api.NewLink(false);
  api.Init(l, "127.0.0.1", server.port());
  api.Set(l, "acct", "0004", 30, 1);
  ASSERT_EQ(api.A(l, "10001=acct\x01"), 0);
  // A returning 0 means the login completed, so the state reads 3 at once with no waiting.
  EXPECT_EQ(api.GetState(l), 3);
  char buf[4096];
  // Filling with 'z' first means strlen can equal n only if RecvBuff wrote a terminator right
  // after the text.
  std::memset(buf, 'z', sizeof buf);
  int n = api.RecvBuff(l, buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(n));
  EXPECT_EQ(buf[4095], '\0');  // the whole 4,096-byte text was copied
  ASSERT_EQ(api.Send(l, "10908=1\x01", "11200"), 0);
  // Polls for roughly 5 seconds at most (500 tries, 10 ms apart) until a received message is
  // counted.
  for (int i = 0; i < 500 && (n = api.GetRecvBuffA(l)) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(n, 0);
  EXPECT_EQ(api.DelLink(l), 1);
}

TEST(SLinkTest, ShouldHoldTheTakenMessageAtTheObjectsAddress) {
  kx::sim::TradeServer server;
  ASSERT_TRUE(server.Start());
  auto obj = std::make_unique<SLink>();
  EXPECT_LE(sizeof(SLink), 4124u);
  EXPECT_EQ(obj->GetState(), 0);
  ASSERT_EQ(obj->NewLink(false), 1);
  char host[] = "127.0.0.1", sender[] = "acct", target[] = "0004", body[] = "10001=acct\x01";
  obj->S_Init(host, server.port());
  obj->S_Set(sender, target, 30, 1);
  ASSERT_EQ(obj->S_A(body), 0);
  int n = obj->GetRecvBuff();
  ASSERT_GT(n, 0);
  // GetRecvBuff leaves the taken message at the start of the object itself, so its address is read
  // as a C string.
  const char* text = reinterpret_cast<const char*>(obj.get());
  EXPECT_EQ(std::strncmp(text, "8=FIX.4.2\x01", 10), 0);
  EXPECT_NE(std::string(text).find("\x01" "35=A\x01"), std::string::npos);
  EXPECT_EQ(obj->DelLink(), 1);
  // The link is already gone, so a second DelLink returns -1.
  EXPECT_EQ(obj->DelLink(), -1);
}

}  // namespace
