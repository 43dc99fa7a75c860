// The connection set's login, retry and reconnect rules on in-process connections and a clock
// the test moves: each interleaving that matters is played exactly, without sockets or threads.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "QuoteNet.h"
#include "channel/FrameFormat.h"
#include "channel/LoginFrames.h"
#include "support/FakeQuoteLink.h"

namespace kx::channel::testing {
namespace {

using Bytes = FakeQuoteLink::Bytes;

// Lays out a frame as the mark byte, the type byte and the data length in two little-endian bytes,
// followed by the data. Frame(77, {1}) is therefore five bytes long, which is the length sent in
// the first test.
Bytes Frame(uint8_t type, const Bytes& data = {}) {
  Bytes f = {kFrameMark, type, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Builds a login answer of the new type. Its data is zero-filled except for a 16-bit kind at the
// start and a 32-bit little-endian status at kReplyStatusOffset past those two bytes.
Bytes Reply(int status) {
  Bytes d(2 + kReplyInfoSize, 0);
  PutLe16(d.data(), kReplyKindA);
  PutLe32(d.data() + 2 + kReplyStatusOffset, static_cast<uint32_t>(status));
  return Frame(kTypeLoginNew, d);
}

// Index 1 is the type byte, so this matches frames of either login type.
bool IsLogin(const Bytes& f) { return f.size() > 1 && (f[1] == kTypeLoginNew || f[1] == kTypeLoginOld); }

class QuoteNetRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kxchrulesXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The config goes into the unique directory before the set is built on that directory.
    std::ofstream(dir_ + "/config.ini") << "[SYSTEM]\r\nTcpPort=8200\r\nCEI_Addr=127.0.0.1\r\nSystemDir=" << dir_
                                        << "/sys\r\n";
    // A login is answered as `answer` says; every other frame goes unanswered. An empty wait
    // lets the time it would have taken pass on the clock.
    script_.onSend = [this](FakeQuoteLink& l, const Bytes& f) {
      if (IsLogin(f) && answer) answer(l);
    };
    script_.onIdle = [this](FakeQuoteLink& l, uint32_t ms) {
      // Each empty wait advances the clock by its full timeout before the test's own hook runs, so
      // any time-out in the set is reached after a bounded number of waits.
      clock.Advance(ms);
      if (onIdle) onIdle(l);
    };
    // The set builds its links through this factory and owns them. Each link is also recorded at
    // its id so that link() can reach it.
    net = std::make_unique<QuoteNet>(dir_, &clock, [this](int id, DayLog*) {
      auto l = std::make_unique<FakeQuoteLink>(id, &script_);
      links_[static_cast<size_t>(id)] = l.get();
      return l;
    });
  }
  void TearDown() override {
    // The set is destroyed first, while the directory it was built on still exists. The error code
    // keeps a failed removal from throwing.
    net.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Dereferences the recorded pointer, so it may only be used for a link the set has already
  // built.
  FakeQuoteLink& link(Which w) { return *links_[static_cast<size_t>(w)]; }
  size_t Logins(Which w) {
    size_t n = 0;
    for (const auto& f : link(w).sent()) n += IsLogin(f);
    return n;
  }

  platform::ManualClock clock;
  std::function<void(FakeQuoteLink&)> answer, onIdle;
  std::unique_ptr<QuoteNet> net;

 private:
  std::string dir_;
  FakeQuoteLink::Script script_;
  // One slot per link id, indexed directly by the id, so ids must be below 5.
  std::array<FakeQuoteLink*, 5> links_{};
};

// One login path: the link it uses, the CheckChannel kind that reports on it, and how to open and
// log in.
struct LoginCase {
  const char* name;
  Which which;
  int kind;  // CheckChannel kind
  std::function<int(QuoteNet&)> open, login;
};

// The older form runs on the quotation link, as the first case does.
std::vector<LoginCase> EveryLogin() {
  return {
      {"quotation", kQuote, 2, [](QuoteNet& n) { return n.NewOpenChannelEx("127.0.0.1", 2); },
       [](QuoteNet& n) { return n.CheckNameAndPWDExWhenRetry("6.1.008", 2, 0); }},
      {"history", kHist, 1, [](QuoteNet& n) { return n.NewOpenChannelEx("127.0.0.1", 1); },
       [](QuoteNet& n) { return n.CheckNameAndPWDExWhenRetry("6.1.008", 1, 0); }},
      {"option", kOption, 3, [](QuoteNet& n) { return n.OpenOptionChannel("127.0.0.1", 9000, 0); },
       [](QuoteNet& n) { return n.CheckOptionUser("u", "p", "6.1.008", 0, 0, 0); }},
      {"older form", kQuote, 2, [](QuoteNet& n) { return n.NewOpenChannelEx("127.0.0.1", 2); },
       [](QuoteNet& n) { return n.CheckNameAndPWDWhenRetry(); }},
  };
}

TEST_F(QuoteNetRulesTest, ShouldFailALoginWhoseConnectionClosedBetweenTheAnswerAndTheSwitch) {
  for (const auto& c : EveryLogin()) {
    for (bool closes : {false, true}) {
      // The answer is type 20, which the other tests treat as success. With closes set, the link
      // drops as soon as the login wait takes the answer, before the state can switch. The login
      // must then report no answer, and the link must refuse sends.
      answer = [closes](FakeQuoteLink& l) {
        l.Deliver(Frame(20));
        if (closes) l.CloseAfterNextTake();
      };
      // Each pass reopens, and ConnectServer first closes any earlier connection, so both passes
      // start from the same state.
      ASSERT_EQ(c.open(*net), 1) << c.name;
      EXPECT_EQ(c.login(*net), closes ? kLoginNoAnswer : kLoginOk) << c.name << (closes ? " closed" : "");
      EXPECT_EQ(link(c.which).State(), closes ? kStateNone : kStateLoggedIn) << c.name;
      EXPECT_EQ(net->CheckChannel(c.kind), closes ? 0 : 1) << c.name;
      Bytes f = Frame(77, {1});
      EXPECT_EQ(net->SendFrame(c.which, reinterpret_cast<const char*>(f.data()), 5), closes ? 0 : 1) << c.name;
    }
  }
}

TEST_F(QuoteNetRulesTest, ShouldGiveUpAnUnansweredLoginAfterTenSecondsOnTheClock) {
  for (const auto& c : EveryLogin()) {
    ASSERT_EQ(c.open(*net), 1) << c.name;
    uint64_t start = clock.Ticks();
    // With no answer set, every wait comes back empty and only moves the clock.
    EXPECT_EQ(c.login(*net), kLoginNoAnswer) << c.name;
    EXPECT_GE(clock.Ticks() - start, 10000u) << c.name;
    EXPECT_LT(clock.Ticks() - start, 10100u) << c.name << ": no longer than one wait past ten seconds";
    EXPECT_EQ(link(c.which).State(), kStateConnected) << c.name << ": a failed login leaves the connection open";
  }
}

TEST_F(QuoteNetRulesTest, ShouldEndALoginWaitWhenTheChannelIsClosedMeanwhile) {
  ASSERT_EQ(net->OpenChannel(), 1);
  uint64_t start = clock.Ticks();
  onIdle = [&](FakeQuoteLink&) {
    if (clock.Ticks() - start >= 3000) net->CloseChannel(1);  // the history connection only
  };
  // The quotation login is the one waiting here. It must end less than 100 ticks after the history
  // close, even though its own link stays connected.
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0), kLoginNoAnswer);
  EXPECT_LT(clock.Ticks() - start, 3100u);
  EXPECT_EQ(link(kQuote).State(), kStateConnected);
}

TEST_F(QuoteNetRulesTest, ShouldMapTheAnswersOfEachLoginForm) {
  struct Case {
    const char* name;
    Bytes answer;
    int newForm, oldForm;
  } cases[] = {
      {"7", Frame(7), kLoginOk, kLoginOk},
      {"8", Frame(8), kLoginRefused, kLoginRefused},
      {"88", Frame(88), kLogin88, kLogin88},
      {"230 status 0", Reply(0), kLoginOk, kLoginNoAnswer},
      {"230 status 1", Reply(1), kLoginRefused, kLoginNoAnswer},
      {"230 status 5", Reply(5), kLoginNoAnswer, kLoginNoAnswer},
  };
  for (const auto& c : cases) {
    // The lambda refers to the loop's current case. It is replaced on each pass before any login
    // runs.
    answer = [&](FakeQuoteLink& l) { l.Deliver(c.answer); };
    // Reopening before each form gives each login a link that is connected but not yet logged in.
    ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 0), 1);
    EXPECT_EQ(net->CheckNameAndPWDExWhenRetry("6.1.008", 2, 0), c.newForm) << c.name;
    ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 0), 1);
    EXPECT_EQ(net->CheckNameAndPWDWhenRetry(), c.oldForm) << c.name << " (older form: 230 goes unanswered)";
  }
}

TEST_F(QuoteNetRulesTest, ShouldRetryOnlyWhatDroppedOnTheServerItWasUsing) {
  answer = [](FakeQuoteLink& l) { l.Deliver(Frame(20)); };
  ASSERT_EQ(net->NewOpenChannelEx("127.0.0.9", 0), 1);
  ASSERT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0), 0);
  struct Case {
    const char* name;
    bool dropQuote, dropHist;
  } cases[] = {{"nothing dropped", false, false}, {"quotation dropped", true, false},
               {"history dropped", false, true}, {"both dropped", true, true}};
  // The cases run in order on the same set, so each case starts from the links the previous retry
  // left logged in.
  for (const auto& c : cases) {
    if (c.dropQuote) link(kQuote).CloseSocket();
    if (c.dropHist) link(kHist).CloseSocket();
    // The counts are taken after the drop, so only what the retry itself does is measured.
    int quoteConnects = link(kQuote).connects(), histConnects = link(kHist).connects();
    size_t quoteLogins = Logins(kQuote), histLogins = Logins(kHist);
    EXPECT_EQ(net->CheckNameAndPWDWhenRetry(), 0) << c.name;
    EXPECT_EQ(link(kQuote).connects() - quoteConnects, c.dropQuote ? 1 : 0) << c.name;
    EXPECT_EQ(link(kHist).connects() - histConnects, c.dropHist ? 1 : 0) << c.name;
    EXPECT_EQ(Logins(kQuote) - quoteLogins, c.dropQuote ? 1u : 0u) << c.name;
    EXPECT_EQ(Logins(kHist) - histLogins, c.dropHist ? 1u : 0u) << c.name;
    EXPECT_EQ(link(kQuote).address(), "127.0.0.9") << c.name;
    EXPECT_EQ(link(kHist).address(), "127.0.0.9") << c.name;
    EXPECT_EQ(net->CheckChannel(0), 1) << c.name;
  }
}

TEST_F(QuoteNetRulesTest, ShouldTraceSendsOnlyBetweenAFailedLoginAndTheNextSuccess) {
  ASSERT_EQ(net->OpenChannel(), 1);
  // Type 8 maps to a refusal, which must start tracing on the quotation link.
  answer = [](FakeQuoteLink& l) { l.Deliver(Frame(8)); };
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0), kLoginRefused);
  EXPECT_TRUE(link(kQuote).tracing());
  EXPECT_FALSE(link(kHist).tracing()) << "the history login never ran";
  answer = [](FakeQuoteLink& l) { l.Deliver(Frame(20)); };
  // A successful retry must stop the tracing again.
  EXPECT_EQ(net->CheckNameAndPWDExWhenRetry("6.1.008", 2, 0), 0);
  EXPECT_FALSE(link(kQuote).tracing());
}

}  // namespace
}  // namespace kx::channel::testing
