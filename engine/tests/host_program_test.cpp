// The host program, built against the installed headers only, drives the engine end to end
// against the simulated trade server: create, initialise, callbacks, login, a funds query and
// its answer, an order and the order list read back through a list view the library made,
// release. Its day logs then decipher with OpenSSL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/SimAccount.h"
#include "sim/TradeServer.h"
#include "support/LogDecipher.h"

namespace fs = std::filesystem;

namespace kx::engine::testing {
namespace {

// Runs the program with a bounded wait; its output goes to outPath. Returns the exit code, or
// -1 after stopping it by its pid when it overran.
int RunBounded(const std::vector<std::string>& args, const std::string& outPath, int seconds) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::freopen(outPath.c_str(), "w", stdout);
    (void)out;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

std::string ReadFile(const std::string& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(HostProgramTest, ShouldLogInQueryAndReleaseThroughTheInstalledInterface) {
  kx::sim::TradeServer server;
  std::string err;
  ASSERT_TRUE(server.Start(&err)) << err;
  server.AddAnswer("11200", "11250", kx::sim::Soh("10901=Y|10029=0|"));
  const std::string bin = KX_BIN_DIR;
  const std::string out = ::testing::TempDir() + "/sim_terminal.out";
  const int rc = RunBounded({bin + "/SimTerminal", "127.0.0.1", std::to_string(server.port()), "12345678", "pw",
                             "query"},
                            out, 60);
  const std::string text = ReadFile(out);
  EXPECT_EQ(rc, 0) << text;
  EXPECT_NE(text.find("Login 0 state=1"), std::string::npos) << text;
  EXPECT_NE(text.find("OnRspMessage 11050 result=1 10901=Y"), std::string::npos) << text;
  EXPECT_NE(text.find("OnEngineEvent 10"), std::string::npos) << text;
  EXPECT_NE(text.find("OnRspMessage 11250"), std::string::npos) << text;
  EXPECT_NE(text.find("UserFolder B78DD83E83B044DC459F89A1E5BEB92D"), std::string::npos) << text;
  EXPECT_NE(text.find("Release 0"), std::string::npos) << text;
  // The server saw the funds query with the account's identity added by the engine.
  bool sawQuery = false;
  for (const auto& m : server.Received())
    if (m.Field("35") == "11200") sawQuery = m.Field("10001") == "12345678" && m.Field("10002") == "pw";
  EXPECT_TRUE(sawQuery);

  // The automation log holds the login and (written before the engine stopped) the logout.
  const fs::path logDir = fs::path(bin) / "Users" / "B78DD83E83B044DC459F89A1E5BEB92D" / "Log";
  bool sawLogout = false, sawLogin = false;
  for (const auto& e : fs::directory_iterator(logDir)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 7 || name.substr(name.size() - 7) != "CON.log") continue;
    std::vector<std::string> lines;
    ASSERT_TRUE(DecipherLog(e.path().string(), &lines)) << name;
    for (const auto& l : lines) {
      if (l.find("\xd5\xcb\xba\xc5\xb5\xc7\xc2\xbc*******   12345678") != std::string::npos) sawLogin = true;
      if (l.find("\xd5\xcb\xba\xc5\xcd\xcb\xb3\xf6*******") != std::string::npos) sawLogout = true;
    }
  }
  EXPECT_TRUE(sawLogin);
  EXPECT_TRUE(sawLogout);
}

// The order the host placed comes back as a row of the engine's order list, read through the
// exported list-view calls (a view the host made in its own image would stay empty).
TEST(HostProgramTest, ShouldListThePlacedOrderThroughAViewTheLibraryMade) {
  kx::sim::SimBook book;
  book.account = "12345678";
  kx::sim::SimAccount account(book);
  kx::sim::TradeServer server;
  std::string err;
  ASSERT_TRUE(server.Start(&err)) << err;
  account.Attach(server);
  const std::string bin = KX_BIN_DIR;
  const std::string out = ::testing::TempDir() + "/sim_terminal_order.out";
  const int rc = RunBounded({bin + "/SimTerminal", "127.0.0.1", std::to_string(server.port()), "12345678", "pw",
                             "order"},
                            out, 60);
  const std::string text = ReadFile(out);
  EXPECT_EQ(rc, 0) << text;
  const auto ledger = account.orders().Ledger();
  ASSERT_EQ(ledger.size(), 1u) << text;
  kx::sim::SimOrder placed{};
  ASSERT_TRUE(account.orders().FindByRef(ledger[0].ref, &placed));
  EXPECT_NE(text.find("Orders 1\n"), std::string::npos) << text;
  // Time, contract, status (resting, in UTF-8), buy, open, price, volume, remaining, traded,
  // cancelled, hedge, order number, exchange number, account.
  const std::string row = "cu2606 \xe5\x85\xa8\xe6\x8c\x82 ";
  size_t at = text.find("\nOrder ");
  ASSERT_NE(at, std::string::npos) << text;
  ++at;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find(row), std::string::npos) << line;
  EXPECT_NE(line.find(" 71230 1 1 0 0 "), std::string::npos) << line;
  EXPECT_NE(line.find(" " + placed.orderNo + " "), std::string::npos) << line;
  server.Stop();
}

}  // namespace
}  // namespace kx::engine::testing
