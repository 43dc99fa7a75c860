// The worker on its own thread: it reports once when done, and an abort from the window's
// thread ends any wait on the server at once without logging a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MailTexts.h"
#include "mailer/MailWorker.h"
#include "mailer/TcpTransport.h"
#include "platform/HostLookup.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "support/MailPeerFixture.h"

namespace kx::mailer {
namespace {

class MailerWorkerConcurrentTest : public testing::MailPeerFixture {
 protected:
  // Every DayLog in this suite is given this clock, so the time it reads is fixed and does not
  // depend on when a test runs.
  platform::ManualClock clock_{0, {2026, 5, 6, 7, 8, 9, 10, 3}};
};

TEST_F(MailerWorkerConcurrentTest, ShouldReportOnceWhenTheMailIsSent) {
  StartPeer();
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "payload");
  DayLog log(dir(), clock_);
  // Set from the worker's callback; the test thread blocks on it so that it never leaves the scope
  // before the report has arrived.
  platform::Event done(true, false);
  std::atomic<int> calls{0};
  std::atomic<int> outcome{-1};
  {
    // The worker lives in its own scope, so its destructor runs before the checks below; a second
    // report made during teardown would therefore also be counted.
    MailWorker worker("MailSender " + path, PeerSettings(), log);
    worker.Start([&](MailOutcome o) {
      outcome = static_cast<int>(o);
      ++calls;
      done.Set();
    });
    // Waits up to a minute for the report; the worker is only destroyed after that.
    ASSERT_TRUE(done.Wait(60000));
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(outcome.load(), static_cast<int>(MailOutcome::Sent));
  EXPECT_EQ(StoredCount(), 1);
  // A sent mail leaves exactly one log entry, the success text.
  EXPECT_EQ(LogTexts(dir()), std::vector<std::string>{text::kSent});
}

// The "silent" peer never answers, so without an abort the worker would wait out the full minute
// set below.
TEST_F(MailerWorkerConcurrentTest, ShouldStopWaitingOnASilentServerWhenAborted) {
  StartPeer("silent");
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "payload");
  DayLog log(dir(), clock_);
  std::atomic<int> calls{0};
  {
    // Waits that would last a minute; the destructor must not.
    MailWorker worker("MailSender " + path, PeerSettings(60000), log);
    // The scope closes right after Start, while the worker is still waiting on the server; the
    // test passes only if the destructor cuts that wait short.
    worker.Start([&](MailOutcome) { ++calls; });
  }
  // An aborted send neither reports an outcome nor logs a failure.
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(LogTexts(dir()).empty());
}

TEST_F(MailerWorkerConcurrentTest, ShouldWakeAReceiveWhenTheTransportIsAborted) {
  StartPeer("silent");
  TcpTransport t;
  ASSERT_TRUE(t.Connect("127.0.0.1", peer_.port(), 5000));
  platform::Event started(true, false);
  std::atomic<long> result{1};
  std::thread reader([&] {
    char buf[16];
    // Set before Recv is entered, so Abort may land just before or during the receive; both must
    // end with a result of zero or less.
    started.Set();
    result = t.Recv(buf, sizeof buf, 60000);
  });
  ASSERT_TRUE(started.Wait(10000));
  t.Abort();
  reader.join();
  EXPECT_LE(result.load(), 0);
  char buf[4];
  // After Abort, every later Recv, Send and even a fresh Connect fails straight away: the aborted
  // state stays.
  EXPECT_LE(t.Recv(buf, sizeof buf, 60000), 0);
  EXPECT_FALSE(t.Send("x", 1, 60000));
  EXPECT_FALSE(t.Connect("127.0.0.1", peer_.port(), 5000));
}

// A listener on loopback whose accept queue is full, so a further connect hangs unanswered
// (the system drops its SYNs) until it times out.
struct StuckListener {
  platform::Socket listener;
  std::vector<platform::Socket> queued;
  uint16_t port = 0;
  bool stuck = false;

  StuckListener() {
    // A backlog of 0 keeps the accept queue as small as the system allows, so it fills within a
    // few connects.
    listener = platform::ListenTcp("127.0.0.1", 0, 0);
    if (!listener.valid()) return;
    port = platform::LocalPort(listener.fd());
    // Tries up to 8 connects of 300 ms each; the first one that fails marks the queue as full. The
    // sockets that did connect are kept in queued so the queue stays full. If all 8 succeed, stuck
    // stays false and the tests that need it skip.
    for (int i = 0; i < 8 && !stuck; ++i) {
      platform::Socket s = platform::ConnectTcp("127.0.0.1", port, 300);
      if (s.valid())
        queued.push_back(std::move(s));
      else
        stuck = true;
    }
  }
};

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A host lookup that answers only when the test lets it.
struct HeldLookup {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false, finished = false;

  bool Run(uint32_t* addr) {
    std::unique_lock<std::mutex> g(m);
    entered = true;
    cv.notify_all();
    // The predicate also covers a Release that came before this wait started.
    cv.wait(g, [&] { return released; });
    platform::ParseDottedIPv4("127.0.0.1", addr);
    finished = true;
    cv.notify_all();
    return true;
  }
  template <class P>
  bool WaitFor(P pred) {
    std::unique_lock<std::mutex> g(m);
    // Returns the predicate's value, so it is false if ten seconds pass without the condition
    // becoming true.
    return cv.wait_for(g, std::chrono::seconds(10), pred);
  }
  void Release() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
};

TEST_F(MailerWorkerConcurrentTest, ShouldAbandonAHostLookupWithinASecondOfAnAbort) {
  // Shared and captured by value, so the held lookup still has its state if it keeps running after
  // the transport has given up on it.
  auto held = std::make_shared<HeldLookup>();
  TcpTransport t([held](const std::string&, uint32_t* addr) { return held->Run(addr); });
  platform::Event returned(true, false);
  std::atomic<bool> connected{true};
  std::thread c([&] {
    connected = t.Connect("mail.test.invalid", 25, 60000);
    returned.Set();
  });
  // Aborts only once the lookup is actually blocked, so the abort is tested during the lookup and
  // not before it.
  ASSERT_TRUE(held->WaitFor([&] { return held->entered; }));
  const auto t0 = Clock::now();
  t.Abort();
  EXPECT_TRUE(returned.Wait(1000));
  c.join();
  EXPECT_LT(MsSince(t0), 1000);
  EXPECT_FALSE(connected.load());
  // The abandoned lookup still ends by itself once the name service answers.
  held->Release();
  EXPECT_TRUE(held->WaitFor([&] { return held->finished; }));
}

TEST_F(MailerWorkerConcurrentTest, ShouldGiveUpAHangingConnectWithinASecondOfAnAbort) {
  StuckListener l;
  if (!l.stuck) GTEST_SKIP() << "connects to a full accept queue are not held back here";
  TcpTransport t;
  platform::Event returned(true, false);
  std::atomic<bool> connected{true};
  std::thread c([&] {
    connected = t.Connect("127.0.0.1", l.port, 60000);
    returned.Set();
  });
  // Confirms that the connect is really hanging, not refused, before the abort is measured.
  EXPECT_FALSE(returned.Wait(200)) << "the connect should still be waiting";
  const auto t0 = Clock::now();
  t.Abort();
  EXPECT_TRUE(returned.Wait(1000));
  c.join();
  EXPECT_LT(MsSince(t0), 1000);
  EXPECT_FALSE(connected.load());
}

// What "取消" does to the program: the worker is aborted and joined while it connects.
TEST_F(MailerWorkerConcurrentTest, ShouldStopAWorkerThatIsConnectingWithinASecond) {
  StuckListener l;
  if (!l.stuck) GTEST_SKIP() << "connects to a full accept queue are not held back here";
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "payload");
  DayLog log(dir(), clock_);
  // The built-in settings, pointed at the full queue with a one-minute connect timeout, so only an
  // abort can end the connect quickly.
  MailSettings s = MailSettings::BuiltIn();
  s.server.host = "127.0.0.1";
  s.server.port = l.port;
  s.server.connectTimeoutMs = 60000;
  std::atomic<int> calls{0};
  Clock::time_point t0;
  {
    MailWorker worker("MailSender " + path, s, log);
    worker.Start([&](MailOutcome) { ++calls; });
    // Gives the worker time to reach its connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken just before the scope closes, so the measured time is the destructor's abort and join.
    t0 = Clock::now();
  }
  EXPECT_LT(MsSince(t0), 1000);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(LogTexts(dir()).empty());
}

}  // namespace
}  // namespace kx::mailer
