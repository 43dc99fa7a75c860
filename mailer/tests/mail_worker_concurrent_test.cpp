// The worker on its own thread: it reports once when done, and an abort from the window's
// thread ends any wait on the server at once without logging a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MailTexts.h"
#include "mailer/MailWorker.h"
#include "mailer/TcpTransport.h"
#include "platform/Sync.h"
#include "support/MailPeerFixture.h"

namespace kx::mailer {
namespace {

class MailerWorkerConcurrentTest : public testing::MailPeerFixture {
 protected:
  platform::ManualClock clock_{0, {2026, 5, 6, 7, 8, 9, 10, 3}};
};

TEST_F(MailerWorkerConcurrentTest, ShouldReportOnceWhenTheMailIsSent) {
  StartPeer();
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "payload");
  DayLog log(dir(), clock_);
  platform::Event done(true, false);
  std::atomic<int> calls{0};
  std::atomic<int> outcome{-1};
  {
    MailWorker worker("MailSender " + path, PeerSettings(), log);
    worker.Start([&](MailOutcome o) {
      outcome = static_cast<int>(o);
      ++calls;
      done.Set();
    });
    ASSERT_TRUE(done.Wait(60000));
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(outcome.load(), static_cast<int>(MailOutcome::Sent));
  EXPECT_EQ(StoredCount(), 1);
  EXPECT_EQ(LogTexts(dir()), std::vector<std::string>{text::kSent});
}

TEST_F(MailerWorkerConcurrentTest, ShouldStopWaitingOnASilentServerWhenAborted) {
  StartPeer("silent");
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "payload");
  DayLog log(dir(), clock_);
  std::atomic<int> calls{0};
  {
    // Waits that would last a minute; the destructor must not.
    MailWorker worker("MailSender " + path, PeerSettings(60000), log);
    worker.Start([&](MailOutcome) { ++calls; });
  }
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
    started.Set();
    result = t.Recv(buf, sizeof buf, 60000);
  });
  ASSERT_TRUE(started.Wait(10000));
  t.Abort();
  reader.join();
  EXPECT_LE(result.load(), 0);
  char buf[4];
  EXPECT_LE(t.Recv(buf, sizeof buf, 60000), 0);
  EXPECT_FALSE(t.Send("x", 1, 60000));
  EXPECT_FALSE(t.Connect("127.0.0.1", peer_.port(), 5000));
}

}  // namespace
}  // namespace kx::mailer
