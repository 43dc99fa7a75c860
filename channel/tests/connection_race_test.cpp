// Connections that close while a login, a connect or a send is under way: a login never leaves
// a dead connection "logged in", a late close never ends a newer connection, and a close during
// a connect wins.
#include <functional>
#include <future>

#include "ChannelFixture.h"
#include "channel/FrameFormat.h"
#include "channel/LoginFrames.h"
#include "platform/SocketAccept.h"
#include "tunnel/ProxyMessages.h"

namespace kx::channel::testing {
namespace {

// Takes connections one at a time on loopback and plays a small script on each: read one whole
// frame, then answer it (or not) and hang up at once, or hold the connection until told.
class ScriptedPeer {
 public:
  enum class Mode { kAnswerLoginThenHangUp, kHoldSocks4ThenGrant };

  explicit ScriptedPeer(Mode mode) : mode_(mode) {
    listen_ = platform::ListenTcp("127.0.0.1", 0, 64);
    port_ = platform::LocalPort(listen_.fd());
    thread_ = std::thread([this] { Loop(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    Release();
    thread_.join();
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  // kHoldSocks4ThenGrant: true once a request is held; Release lets the grant go out.
  bool WaitHeld(int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void Loop() {
    while (!stop_) {
      platform::Socket s = platform::AcceptTcp(listen_.fd(), 50);
      if (!s.valid()) continue;
      ++accepted_;
      if (mode_ == Mode::kAnswerLoginThenHangUp) {
        Bytes head(4);
        if (platform::RecvExact(s.fd(), head.data(), 4, 2000) != platform::IoResult::Ok) continue;
        Bytes data(Le16(head.data() + 2));
        if (!data.empty() && platform::RecvExact(s.fd(), data.data(), data.size(), 2000) != platform::IoResult::Ok)
          continue;
        const uint8_t ok[4] = {kFrameMark, 20, 0, 0};
        platform::SendAll(s.fd(), ok, sizeof ok, 2000);
        continue;  // closed here, right behind the answer
      }
      uint8_t req[9];
      if (platform::RecvExact(s.fd(), req, sizeof req, 2000) != platform::IoResult::Ok) continue;
      {
        std::unique_lock<std::mutex> g(m_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(g, [&] { return released_; });
      }
      const uint8_t grant[8] = {0, 0x5A, 0, 0, 0, 0, 0, 0};
      platform::SendAll(s.fd(), grant, sizeof grant, 2000);
      // Kept open until the test ends, like a tunnel to a live server.
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const Mode mode_;
  platform::Socket listen_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
  std::thread thread_;
};

class ConnectionRaceTest : public ChannelFixture {};

TEST_F(ConnectionRaceTest, ShouldLogInOnlyTheConnectionTheLoginWentOutOn) {
  DayLog log(dir.path(), &clock);
  Socket s(kQuote, &log);
  ASSERT_EQ(s.ConnectServer("127.0.0.1", server.port(), ProxySettings{}), 1);
  const uint8_t frame[4] = {kFrameMark, 0x56, 0, 0};
  uint64_t first = 0;
  ASSERT_TRUE(s.SendData(frame, sizeof frame, &first));

  // Closed between the answer and the switch: the login has failed and the state stays 0.
  s.CloseSocket();
  EXPECT_FALSE(s.SetLogin(first));
  EXPECT_EQ(s.State(), kStateNone);

  // Reopened: the old login does not log the new connection in; its own does.
  ASSERT_EQ(s.ConnectServer("127.0.0.1", server.port(), ProxySettings{}), 1);
  uint64_t second = 0;
  ASSERT_TRUE(s.SendData(frame, sizeof frame, &second));
  EXPECT_NE(second, first);
  EXPECT_FALSE(s.SetLogin(first));
  EXPECT_EQ(s.State(), kStateConnected);
  EXPECT_TRUE(s.SetLogin(second));
  EXPECT_EQ(s.State(), kStateLoggedIn);
  s.Release();
}

TEST_F(ConnectionRaceTest, ShouldReportEveryConnectionWhoseServerHangsUpBehindTheLoginAnswerAsClosed) {
  ScriptedPeer peer(ScriptedPeer::Mode::kAnswerLoginThenHangUp);
  Set("SYSTEM", "TcpPort", std::to_string(peer.port()));
  struct Case {
    const char* name;
    int kind;  // CheckChannel kind
    std::function<int()> open, login;
  } cases[] = {
      {"quotation", 2, [&] { return net->NewOpenChannelEx("127.0.0.1", 2); },
       [&] { return net->CheckNameAndPWDExWhenRetry("6.1.008", 2, 0); }},
      {"history", 1, [&] { return net->NewOpenChannelEx("127.0.0.1", 1); },
       [&] { return net->CheckNameAndPWDExWhenRetry("6.1.008", 1, 0); }},
      {"option", 3, [&] { return net->OpenOptionChannel("127.0.0.1", peer.port(), 0); },
       [&] { return net->CheckOptionUser("u", "p", "6.1.008", 0, 0, 0); }},
  };
  for (const auto& c : cases) {
    int loggedIn = 0;
    for (int round = 0; round < 200; ++round) {
      ASSERT_EQ(c.open(), 1) << c.name << " round " << round;
      int r = c.login();
      ASSERT_TRUE(r == kLoginOk || r == kLoginNoAnswer) << c.name << " round " << round << ": " << r;
      loggedIn += r == kLoginOk;
      ASSERT_TRUE(Eventually([&] { return net->CheckChannel(c.kind) == 0; }, 1000))
          << c.name << " round " << round << ": still reported open after a second";
    }
    RecordProperty(std::string(c.name) + "_logged_in", loggedIn);
  }
}

TEST_F(ConnectionRaceTest, ShouldLoseAConnectThatACloseOvertook) {
  // The proxy holds the tunnel request until the close has returned, then grants it.
  ScriptedPeer proxy(ScriptedPeer::Mode::kHoldSocks4ThenGrant);
  Set("SYSTEM", "Proxy", "1");
  Set("SYSTEM", "ProxyType", "Socket4");
  Set("SYSTEM", "ProxyPort", std::to_string(proxy.port()));
  auto open = std::async(std::launch::async, [&] { return net->OpenOptionChannel("127.0.0.1", 9, 0); });
  ASSERT_TRUE(proxy.WaitHeld(5000));
  net->CloseOptionChannel(0);
  // The connect gives up on the close, without waiting for the proxy's answer.
  ASSERT_EQ(open.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  proxy.Release();
  EXPECT_EQ(open.get(), 0);
  EXPECT_EQ(net->CheckChannel(3), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(net->CheckChannel(3), 0) << "the connection never comes up behind the close";
}

class ConnectionRaceConcurrentTest : public ChannelFixture {};

TEST_F(ConnectionRaceConcurrentTest, ShouldStopEveryThreadWhenTheChannelIsReleasedWhileItOpens) {
  for (int round = 0; round < 40; ++round) {
    std::atomic<bool> go{false};
    std::thread opener([&] {
      while (!go) std::this_thread::yield();
      net->OpenChannel();
    });
    go = true;
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 7)));
    net->CloseChannel(-1);
    opener.join();
    net->CloseChannel(-1);
    ASSERT_FALSE(net->socket(kQuote).threadsRunning()) << "round " << round;
    ASSERT_FALSE(net->socket(kHist).threadsRunning()) << "round " << round;
    ASSERT_EQ(net->CheckChannel(1), 0);
  }
  EXPECT_EQ(OpenAndLogIn(), 0) << "the channel opens again after all that";
}

TEST_F(ConnectionRaceConcurrentTest, ShouldNeverSendAFrameOnAConnectionBeforeItsLogin) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  std::atomic<bool> stop{false};
  std::thread terminal([&] {
    Bytes f = sim::QFrame(77, {1, 2, 3});
    while (!stop) {
      net->SendFrame(kQuote, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 150; ++round) {
    net->CloseChannel(2);
    ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 2), 1);
    ASSERT_EQ(net->CheckNameAndPWDExWhenRetry("6.1.008", 2, 0), 0) << "round " << round;
    // Frames flow on this connection before the next close.
    ASSERT_TRUE(server.WaitFor(77, server.Count(77) + 1, 3000)) << "round " << round;
  }
  stop = true;
  terminal.join();
  size_t early = 0, sent = 0;
  for (const auto& f : server.Frames()) {
    if (f.bytes.size() < 2 || f.bytes[1] != 77) continue;
    ++sent;
    if (f.mark == -1) ++early;
  }
  EXPECT_GT(sent, 0u);
  EXPECT_EQ(early, 0u) << "frames that reached a connection before its login";
}

}  // namespace
}  // namespace kx::channel::testing
