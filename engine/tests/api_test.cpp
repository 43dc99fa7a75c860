// The exported object as a host sees it, through the shared library.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "kxtrade/TradeUserApi.h"
#include "support/LogDecipher.h"

namespace {

// Without an engine every operation returns its neutral value; operations that mean "failed"
// never report success.
TEST(TradeUserApiTest, ShouldReturnNeutralValuesWithoutAnEngine) {
  CTradeUserApi api;  // never initialised
  KXTD_Login login{};
  KXTD_IpAndPort server{};
  EXPECT_EQ(api.Login(&login), -2);
  EXPECT_EQ(api.Login(nullptr), -2);
  EXPECT_EQ(api.ChangeNpForMulti(server), -1);
  EXPECT_EQ(api.AddIP(&server), -1);
  EXPECT_EQ(api.GetLoginState(), 0);
  EXPECT_EQ(api.GetTradeType(), -1);
  char old[] = "a", neu[] = "b", date[] = "20260309";
  EXPECT_EQ(api.Req_12400(0, old, neu), -1);
  EXPECT_EQ(api.Req_13200(date, 0), -1);
  EXPECT_EQ(api.Req_18177(), -1);
  EXPECT_EQ(api.Refresh(11200), -1);
  EXPECT_EQ(api.GetMatchNum(), -1);
  EXPECT_EQ(api.GetSharCodeNum(), -1);
  EXPECT_EQ(api.GetCFMMCHasShow(), -1);
  EXPECT_EQ(api.GetOpiMargin(date, '1', '1'), -1.0);
  EXPECT_EQ(api.GetOrderNum(), 0);
  EXPECT_EQ(api.GetCodeByContract(date), nullptr);
  int a = 9, b = 9, c = 9, d = 9;
  api.GetOrderVol(date, 0, 1, a, b, c, d, 1);
  EXPECT_EQ(a + b + c + d, 0);
  double rate = 0;
  api.GetChangeCurrency(date, rate);
  EXPECT_EQ(rate, 1.0);
  char name[40] = "untouched";
  EXPECT_EQ(api.EncryptUserName(name), 0);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(api.Release(), -1);  // not made by CreateApi: not deleted either
}

// A host that derives its callbacks from the header gets the protected destructor only.
struct HostSpi : CTradeUserSpi {
  int messages = 0;
  void OnRspMessage(int, CTradeMsg*, int) override { ++messages; }
};
static_assert(!std::is_destructible_v<CTradeUserSpi>);
static_assert(std::is_trivially_copyable_v<CTimeSpan> && std::is_trivially_copyable_v<CString>);

TEST(TradeUserApiTest, ShouldDeleteOnlyTheObjectThatCreateApiMade) {
  CTradeUserApi* made = CTradeUserApi::CreateApi();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->Init(), 0);
  CTradeUserApi copy;
  copy = *made;  // shares the engine
  EXPECT_EQ(copy.GetLoginState(), 0);
  // Released through the copy: the engine goes; the copy is the host's own object and stays.
  EXPECT_EQ(copy.Release(), 0);
  EXPECT_EQ(copy.GetLoginState(), 0);
  EXPECT_EQ(copy.Release(), -1);
  // The made object finds its engine gone (no second free) and is deleted (ASan checks both).
  EXPECT_EQ(made->Release(), -1);
  CTradeUserApi* other = CTradeUserApi::CreateApi();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Release(), -1);  // never initialised: -1, and still deleted
}

TEST(TradeUserApiTest, ShouldNotLetAStaleCopyReleaseAnEngineThatReusedTheAddress) {
  CTradeUserApi* first = CTradeUserApi::CreateApi();
  ASSERT_EQ(first->Init(), 0);
  CTradeUserApi stale;
  stale = *first;
  EXPECT_EQ(first->Release(), 0);
  CTradeUserApi* second = CTradeUserApi::CreateApi();
  ASSERT_EQ(second->Init(), 0);
  // The stale copy as it is when the new engine got the old one's address (the engine pointer
  // is the object's first member).
  std::memcpy(static_cast<void*>(&stale), static_cast<const void*>(second), sizeof(void*));
  EXPECT_EQ(stale.Release(), -1);
  EXPECT_EQ(second->Release(), 0) << "the new engine was still there to release";
}

// The user-folder name is AES-128-ECB of the zero-padded user id under the engine key, in
// upper-case hex, checked against OpenSSL.
TEST(TradeUserApiTest, ShouldNameTheUserFolderAsOpenSslEnciphersTheUserId) {
  CTradeUserApi* api = CTradeUserApi::CreateApi();
  ASSERT_EQ(api->Init(), 0);
  HostSpi spi;
  api->SetSpi(&spi);
  KXTD_Login login{};
  std::strcpy(login.m_szUserId, "12345678");
  std::strcpy(login.m_server.m_szAddress, "127.0.0.1");
  login.m_server.m_nPort = 1;  // nothing listens: the login fails, the user is set
  login.m_nBalancing = 1;
  EXPECT_EQ(api->Login(&login), -2);
  EXPECT_EQ(spi.messages, 1);  // the synthesised "no connection" answer
  char name[33] = {};
  ASSERT_EQ(api->EncryptUserName(name), 1);
  std::string plain("12345678", 8);
  plain.resize(16, '\0');
  std::string cipher;
  ASSERT_TRUE(kx::engine::testing::OpenSslEcb(plain, &cipher, true));
  char hex[33];
  for (size_t i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(cipher[i]));
  EXPECT_STREQ(name, hex);
  EXPECT_STREQ(name, "B78DD83E83B044DC459F89A1E5BEB92D");
  EXPECT_EQ(api->Release(), 0);
}

}  // namespace
