// The client send path without threads: a session on one end of a socket pair, the send thread's
// pass and the worker's write continuation called directly, a clock the test moves, and a
// stand-in for the socket's send that takes only as many bytes as the test allows.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "protocol/FixStream.h"
#include "relay/RelayContext.h"
#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"
#include "relay/RequestDispatcher.h"

using namespace kx::relay;

namespace {

// Bytes the socket still takes; negative: as many as it can.
std::atomic<long> g_room{-1};

long LimitedSend(int fd, const void* p, size_t n) {
  const long room = g_room.load();
  if (room < 0) return platform::SendNow(fd, p, n);
  if (room == 0) return platform::kWouldBlock;
  const long r = platform::SendNow(fd, p, std::min<size_t>(n, static_cast<size_t>(room)));
  if (r > 0) g_room -= r;
  return r;
}

struct Frame {
  std::string type, seq, id;
};

class CountingDispatcher final : public IRequestDispatcher {
 public:
  void Dispatch(IClientLink&, const kx::fix::FixPacket&, std::string_view, kx::fix::FixPacket&) override {}
  void OnClientEnded(ClientRef, std::string_view) override { ++ended; }
  int ended = 0;
};

class ClientWritesTest : public ::testing::Test {
 public:
  struct Peer {
    int fd = -1;
    ClientSession* s = nullptr;
    ClientRef ref;
  };

 protected:
  void SetUp() override {
    g_room = -1;
    ctx_.sendNow = LimitedSend;
    ctx_.dispatcher = &dispatcher_;
  }
  void TearDown() override {
    for (int fd : peers_) ::close(fd);
    g_room = -1;
  }

  Peer Connect() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    accept_.Accepted(sv[0]);
    peers_.push_back(sv[1]);
    Peer p;
    p.fd = sv[1];
    for (int i = 1; i <= kMaxClients; ++i)
      if (ctx_.sessions[i]->fd == sv[0]) p.s = ctx_.sessions[i];
    EXPECT_NE(p.s, nullptr);
    if (p.s) p.ref = p.s->Ref();
    return p;
  }
  Peer LoggedIn(const char* name) {
    Peer p = Connect();
    std::strcpy(p.s->name, name);
    p.s->state = kLoginUnderWay;
    EXPECT_TRUE(ctx_.SetLoggedIn(p.ref));
    return p;
  }
  kx::fix::FixPacket Answer(const std::string& id) {
    kx::fix::FixPacket p;
    kx::fix::BeginReply(p, "11250", true, "u1", "OK", "0", ctx_.Now());
    kx::fix::AddField(p, "10908", id);
    kx::fix::FinishMessage(p);
    return p;
  }
  bool InFlight(ClientSession& s) {
    platform::Lock g(s.lock);
    return s.inFlight != nullptr;
  }
  // Everything the peer can read now, cut into messages by the real parser; a frame that does
  // not parse fails the test.
  std::vector<Frame> Read(const Peer& p) {
    std::string bytes;
    char buf[8192];
    long n;
    while ((n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) bytes.append(buf, static_cast<size_t>(n));
    std::vector<Frame> out;
    kx::fix::FixPacket in;
    in.Clear();
    int r = kx::fix::FeedStream(in, bytes.data(), bytes.size(), [&](kx::fix::FixPacket& m) {
      out.push_back({std::string(kx::fix::GetField(m, "35")), std::string(kx::fix::GetField(m, "34")),
                     std::string(kx::fix::GetField(m, "10908"))});
      return true;
    });
    EXPECT_EQ(r, 0) << "a frame on the wire is broken";
    EXPECT_EQ(in.used(), 0u) << "a frame on the wire is cut short";
    return out;
  }
  std::string Logged() {
    std::string all;
    while (PoolNode* n = ctx_.logQueue.Get()) {
      auto* e = static_cast<LogEntry*>(n->data);
      all.append(e->text, e->length);
      ctx_.logStore.Release(n);
    }
    return all;
  }

 public:
  platform::ManualClock clock_;
  RelayContext ctx_{clock_};
  CountingDispatcher dispatcher_;
  TMyAcceptThread accept_{ctx_};
  TMyThread_SendList send_{ctx_};
  TMyThread_DelGuest delete_{ctx_};
  std::vector<int> peers_;
};

TEST_F(ClientWritesTest, ShouldKeepOneWriteInFlightWhenHeartbeatAndTestRequestFallDueTogether) {
  Peer c = LoggedIn("u1");
  g_room = 20;  // the heartbeat goes out only in part
  clock_.Advance(34000);
  send_.Pass();
  EXPECT_TRUE(InFlight(*c.s));
  g_room = -1;
  ASSERT_TRUE(ctx_.ContinueWrite(*c.s));
  send_.Pass();
  auto frames = Read(c);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, "0");
  EXPECT_EQ(frames[0].seq, "1");
  EXPECT_EQ(frames[1].type, "1");
  EXPECT_EQ(frames[1].seq, "2");
  EXPECT_FALSE(InFlight(*c.s));
}

TEST_F(ClientWritesTest, ShouldFinishAPartialWriteBeforeAnyLaterMessage) {
  Peer c = LoggedIn("u1");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ctx_.Send(c.ref, Answer(std::to_string(i))));
  g_room = 150;
  send_.Pass();
  for (int round = 0; round < 20 && InFlight(*c.s); ++round) {
    g_room = 37;  // the socket takes a little at a time
    ASSERT_TRUE(ctx_.ContinueWrite(*c.s));
    send_.Pass();
  }
  g_room = -1;
  ctx_.ContinueWrite(*c.s);
  send_.Pass();
  auto frames = Read(c);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].id, std::to_string(i));
    EXPECT_EQ(frames[i].seq, std::to_string(i + 1));
  }
  EXPECT_NE(Logged().find(text::kSendIncomplete), std::string::npos);
}

// A client that stops reading still meets every timer; each case ends it within its limit.
TEST_F(ClientWritesTest, ShouldRunTimersWhileAWriteIsStuck) {
  struct Case {
    const char* name;
    std::function<void(ClientWritesTest&, Peer&)> each;  // what happens every simulated 10 s
    uint64_t limitMs;
    const char* log;
  } cases[] = {
      // Keeps sending heartbeats, never reads: no test request is due, the stuck write ends it.
      {"sends but never reads",
       [](ClientWritesTest& t, Peer& p) {
         p.s->lastReceive = t.clock_.Ticks();
         p.s->testPending = 0;
       },
       125000, text::kSendStuck},
      // Silent both ways: test requests are counted although none can be written.
      {"silent", [](ClientWritesTest&, Peer&) {}, 125000, nullptr},
      // A delayed close is closed on time although its last answer cannot be written.
      {"delayed close", [](ClientWritesTest& t, Peer& p) {
         if (p.s->state.load() == kLoggedIn) t.ctx_.End(p.ref, EndMode::AfterAnswers);
       },
       4000, text::kDelayedClose},
  };
  for (auto& k : cases) {
    Peer c = LoggedIn("u1");
    g_room = 0;
    ASSERT_TRUE(ctx_.Send(c.ref, Answer("stuck"))) << k.name;
    send_.Pass();
    ASSERT_TRUE(InFlight(*c.s)) << k.name;
    uint64_t waited = 0;
    while (c.s->state.load() != kDisconnecting && waited < k.limitMs + 60000) {
      k.each(*this, c);
      clock_.Advance(1000);
      waited += 1000;
      send_.Pass();
    }
    EXPECT_EQ(c.s->state.load(), kDisconnecting) << k.name;
    EXPECT_LE(waited, k.limitMs) << k.name;
    if (k.log) {
      EXPECT_NE(Logged().find(k.log), std::string::npos) << k.name;
    }
    // Done with it: the worker would close it on the shutdown.
    ctx_.CloseSocket(*c.s);
    ctx_.Disconnect(*c.s);
    g_room = -1;
    Logged();
  }
}

TEST_F(ClientWritesTest, ShouldNeverGiveALateAnswerToTheNextConnectionInTheSlot) {
  std::vector<Peer> all;
  for (int i = 0; i < kMaxClients; ++i) all.push_back(LoggedIn("u1"));
  Peer old = all[3];
  ctx_.CloseSocket(*old.s);
  ctx_.Disconnect(*old.s);
  EXPECT_FALSE(ctx_.Send(old.ref, Answer("late")));  // ending
  clock_.Advance(3001);
  delete_.Pass();
  EXPECT_FALSE(ctx_.Send(old.ref, Answer("late")));  // back in the pool
  Peer next = LoggedIn("u1");  // the only free slot: the same record, the same name
  ASSERT_EQ(next.s, old.s);
  ASSERT_NE(next.ref.connection, old.ref.connection);
  EXPECT_FALSE(ctx_.Send(old.ref, Answer("late")));
  ctx_.End(old.ref, EndMode::Now);
  send_.Pass();
  EXPECT_TRUE(Read(next).empty());
  EXPECT_EQ(next.s->state.load(), kLoggedIn);
  EXPECT_EQ(dispatcher_.ended, 1);
}

TEST_F(ClientWritesTest, ShouldTellTheDispatcherOnceWhateverEndsAConnection) {
  Peer c = LoggedIn("u1");
  ctx_.End(c.ref, EndMode::Now);
  ctx_.CloseSocket(*c.s);
  ctx_.Disconnect(*c.s);
  ctx_.Disconnect(*c.s);  // a second path noticing the same end
  EXPECT_EQ(dispatcher_.ended, 1);
}

}  // namespace
