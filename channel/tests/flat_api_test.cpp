// The exported operations through libQuoteChannel.so, as the terminal calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "PeerProcess.h"
#include "channel/QuoteChannel.h"
#include "platform/Library.h"
#include "sim/QuoteServer.h"

namespace {

using kx::link::testing::TempDir;

TEST(FlatApiTest, ShouldExportEveryOperationByItsPlainName) {
  void* lib = platform::LoadLibraryByName("QuoteChannel.dll");
  ASSERT_NE(lib, nullptr);
  const char* names[] = {"OpenChannel", "NewOpenChannel", "NewOpenChannelEx", "OpenOptionChannel", "NewOpenTestChannel",
                         "CheckChannel", "CloseChannel", "CloseOptionChannel", "CloseTestChannel", "SendAFrame",
                         "SendAFrameToHDataSocket", "SendAFrameToOption", "GetACeiFrame", "GetATcpFrameFromHDataSocket",
                         "GetOptionTcpFrame", "Ping", "pingOptionApply", "GetLatestInfo", "TestApply", "TestApply_Ex",
                         "ReceiveTestInfo", "ReceiveTestInfo_Ex", "CheckNameAndPWDExWhenLogOn", "CheckNameAndPWDWhenRetry",
                         "CheckNameAndPWDExWhenRetry", "CheckOptionUser", "CheckOptionUserWhenRetry", "SendForLogin",
                         "GetUserLoginReplyInfo", "GetChannelType", "GetLastHQRecvTime", "GetLastHSRecvTime",
                         "GetLastOptionRecvTime", "GetKXVersion", "gbTCPChannelOK", "gbUDPChannelOK"};
  for (const char* n : names) EXPECT_NE(platform::GetProc(lib, n), nullptr) << n;
  EXPECT_EQ(platform::GetProc(lib, "_ZN2kx7channel8QuoteNet11OpenChannelEv"), nullptr) << "internals stay inside";
  platform::FreeLibraryHandle(lib);
}

TEST(FlatApiTest, ShouldOpenLogInAndMoveFramesThroughTheExportedOperations) {
  TempDir dir;
  kx::sim::QuoteServer server;
  ASSERT_TRUE(server.Start());
  dir.Write("config.ini", "[SYSTEM]\nTcpPort=" + std::to_string(server.port()) + "\nCEI_Addr=127.0.0.1\nSystemDir=" +
                              dir.path() + "/sys\n");
  QuoteChannelSetFolderForTesting(dir.path().c_str());
  EXPECT_EQ(gbTCPChannelOK, 1);
  EXPECT_EQ(gbUDPChannelOK, 0);
  EXPECT_EQ(GetKXVersion(), 3000);
  EXPECT_EQ(CheckChannel(7), 1);

  ASSERT_EQ(NewOpenChannelEx("127.0.0.1", 0, 0, 2, 0), 1);
  EXPECT_EQ(CheckChannel(0), 0) << "only the quotation connection is open";
  EXPECT_EQ(CheckChannel(2), 1);
  ASSERT_EQ(NewOpenChannelEx("127.0.0.1", 0, 0, 1, 0), 1);
  EXPECT_EQ(CheckChannel(0), 1);
  EXPECT_EQ(SendForLogin("client", 0), 7);
  EXPECT_EQ(CheckNameAndPWDExWhenLogOn(0, "u", "p", "6.1.008", 0, 0, 0, 0), 0);

  const char frame[] = {':', 42, 2, 0, 'h', 'i'};
  EXPECT_EQ(SendAFrame(frame, 6), 1);
  EXPECT_EQ(SendAFrameToHDataSocket(frame, 6), 1);
  EXPECT_EQ(SendAFrameToOption(frame, 6), 0) << "the option connection is not open";
  ASSERT_TRUE(server.WaitFor(42, 2, 3000));

  server.Send(1, kx::sim::QFrame(43, {1, 2, 3}));
  std::vector<char> buf(32772);
  short len = 0;
  int got = 0;
  for (int i = 0; i < 300 && !(got = GetACeiFrame(buf.data(), &len)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(got, 1);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(buf[1], 43);
  int64_t t = 0;
  EXPECT_EQ(GetLastHQRecvTime(&t), &t);
  EXPECT_GT(t, 1700000000);
  EXPECT_EQ(GetATcpFrameFromHDataSocket(buf.data(), &len), 0);
  EXPECT_EQ(len, 0);

  EXPECT_EQ(CloseChannel(1), 1);
  EXPECT_EQ(CheckChannel(1), 0);
  EXPECT_EQ(CheckChannel(2), 1) << "closing the history connection leaves the quotation open";
  EXPECT_EQ(CloseChannel(-1), 1);
  EXPECT_EQ(CheckChannel(2), 0);
}

}  // namespace
