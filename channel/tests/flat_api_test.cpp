// The exported operations through libQuoteChannel.so, as the terminal calls them. The library
// reads its configuration from the folder of the running program, so the conversation runs in a
// copy of this test program placed in a scratch folder (the library itself is found by the
// copy's run path, as the terminal finds it beside itself).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "channel/QuoteChannel.h"
#include "platform/Library.h"
#include "sim/QuoteServer.h"

namespace {

using kx::link::testing::TempDir;

// Every name must resolve in the loaded library, while a mangled C++ symbol and the test-only
// folder setter must not be exported.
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
  EXPECT_EQ(platform::GetProc(lib, "QuoteChannelSetFolderForTesting"), nullptr) << "no test seam is shipped";
  platform::FreeLibraryHandle(lib);
}

// Set in the environment of the spawned copy, so that its test body runs the conversation instead
// of spawning again.
constexpr const char* kChildMark = "KX_QUOTE_CHANNEL_FLAT_CHILD";

// Runs in the copy: the program's folder is the scratch folder.
void OpenLogInAndMoveFrames() {
  // The folder is joined to file names with no separator, so it ends in one.
  std::string folder = platform::ProgramDir();
  kx::sim::QuoteServer server;
  ASSERT_TRUE(server.Start());
  // Written after the server starts, so its port is known, and before any channel opens. SystemDir
  // points below the scratch folder.
  std::ofstream(folder + "config.ini") << "[SYSTEM]\nTcpPort=" << server.port() << "\nCEI_Addr=127.0.0.1\nSystemDir="
                                        << folder << "sys\n";
  EXPECT_EQ(gbTCPChannelOK, 1);
  EXPECT_EQ(gbUDPChannelOK, 0);
  EXPECT_EQ(GetKXVersion(), 3000);
  EXPECT_EQ(CheckChannel(7), 1);

  // A fourth argument of 2 opens the quotation connection and 1 opens the history connection.
  // CheckChannel(0) reports 1 only once both are open.
  ASSERT_EQ(NewOpenChannelEx("127.0.0.1", 0, 0, 2, 0), 1);
  EXPECT_EQ(CheckChannel(0), 0) << "only the quotation connection is open";
  EXPECT_EQ(CheckChannel(2), 1);
  ASSERT_EQ(NewOpenChannelEx("127.0.0.1", 0, 0, 1, 0), 1);
  EXPECT_EQ(CheckChannel(0), 1);
  EXPECT_EQ(SendForLogin("client", 0), 7);
  EXPECT_EQ(CheckNameAndPWDExWhenLogOn(0, "u", "p", "6.1.008", 0, 0, 0, 0), 0);

  // A FRAME_HEAD of type 42 with a little-endian length of 2 and the data "hi", six bytes in all.
  const char frame[] = {':', 42, 2, 0, 'h', 'i'};
  EXPECT_EQ(SendAFrame(frame, 6), 1);
  EXPECT_EQ(SendAFrameToHDataSocket(frame, 6), 1);
  EXPECT_EQ(SendAFrameToOption(frame, 6), 0) << "the option connection is not open";
  ASSERT_TRUE(server.WaitFor(42, 2, 3000));

  // The server sends a type 43 frame with three data bytes. The polling below allows 300 tries 10
  // ms apart.
  server.Send(1, kx::sim::QFrame(43, {1, 2, 3}));
  std::vector<char> buf(32772);
  short len = 0;
  int got = 0;
  for (int i = 0; i < 300 && !(got = GetACeiFrame(buf.data(), &len)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(got, 1);
  // Seven is the four header bytes plus the three data bytes, and byte 1 holds the type.
  EXPECT_EQ(len, 7);
  EXPECT_EQ(buf[1], 43);
  int64_t t = 0;
  // The call fills the caller's value and returns that same pointer.
  EXPECT_EQ(GetLastHQRecvTime(&t), &t);
  EXPECT_GT(t, 1700000000);
  // Nothing was sent on the history connection, so the call returns 0 and sets the length to 0.
  EXPECT_EQ(GetATcpFrameFromHDataSocket(buf.data(), &len), 0);
  EXPECT_EQ(len, 0);

  EXPECT_EQ(CloseChannel(1), 1);
  EXPECT_EQ(CheckChannel(1), 0);
  EXPECT_EQ(CheckChannel(2), 1) << "closing the history connection leaves the quotation open";
  // An argument of -1 closes whatever is still open.
  EXPECT_EQ(CloseChannel(-1), 1);
  EXPECT_EQ(CheckChannel(2), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + "Tmp")) << "the day log lies beside the program";
}

TEST(FlatApiTest, ShouldOpenLogInAndMoveFramesThroughTheExportedOperations) {
  // Inside the copy the marker is set, so only the conversation runs there and nothing is spawned.
  if (std::getenv(kChildMark)) {
    OpenLogInAndMoveFrames();
    return;
  }
  TempDir dir;
  std::string copy = dir.path() + "/flat_api_copy";
  std::error_code ec;
  // copy_file with default options fails when the target exists; the fresh TempDir keeps it
  // absent.
  ASSERT_TRUE(std::filesystem::copy_file("/proc/self/exe", copy, ec)) << ec.message();
  // Gives the owner read, write and execute rights, so the copy can be spawned.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all, ec);
  // The filter keeps the copy from running every other test in this program.
  std::string filter = "--gtest_filter=FlatApiTest.ShouldOpenLogInAndMoveFramesThroughTheExportedOperations";
  char* argv[] = {copy.data(), filter.data(), nullptr};
  std::vector<std::string> envText;
  // The child gets the parent's whole environment plus the marker.
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  envText.push_back(std::string(kChildMark) + "=1");
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Any failed expectation in the child makes its gtest run exit with a nonzero status.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the conversation in the copy failed (its output is above)";
}

}  // namespace
