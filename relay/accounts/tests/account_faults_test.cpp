// Faults on the account side: an exception in one step is logged with its step and the thread
// goes on with the next message; a server that sends more rows than the bound is refused for
// that account alone and the client is told.
#include <stdexcept>
#include <string>

#include "AccountFixture.h"
#include "platform/Encoding.h"

namespace kx::relay::testing {
namespace {

std::string G(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

class AccountFaults : public AccountFixture {
 protected:
  size_t LogsStarting(const std::string& gbkPrefix) {
    size_t n = 0;
    for (const std::string& l : port_.log) n += l.rfind(gbkPrefix, 0) == 0;
    return n;
  }
};

TEST_F(AccountFaults, ShouldLogAnExceptionWithItsStepAndGoOnWithTheNextMessage) {
  struct Case {
    const char* name;
    const char* logPrefix;  // GBK-free prefixes are written as they are
    void (*fault)(AccountFaults&);
  };
  const Case cases[] = {
      {"send", " SEND[0][send][send fault]",
       [](AccountFaults& f) {
         auto answer = f.links_.servers["a1"].answer;
         f.links_.servers["a1"].answer = [answer, n = 0](const std::string& type, const Msg& m) mutable {
           if (type == "11200" && n++ == 0) throw std::runtime_error("send fault");
           return answer(type, m);
         };
       }},
      {"handle", " \xb4\xa6\xc0\xed\xb4\xed\xce\xf3[11250] log fault",
       [](AccountFaults& f) {
         f.port_.onLog = [n = 0](std::string_view line) mutable {
           if (line.find("11250") != std::string_view::npos && line.find("fault") == std::string_view::npos && n++ == 0)
             throw std::runtime_error("log fault");
         };
         f.links_.servers["a1"].answer = [](const std::string& type, const Msg& m) {
           // A stale answer is logged (and faulted) first; the real one follows.
           return std::vector<std::string>{
               LinkMessage("11250", "a1", "10901=Y|10908=999|10014=1|"),
               LinkMessage("11250", "a1", "10901=Y|10908=" + m.Get("10908") + "|10014=1|")};
         };
       }},
      {"receive", " RECV[0][",
       [](AccountFaults& f) { f.links_.Live("a1")->throwOnRecv = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Make(2);
    AnswerQueries("a1", 0);
    AnswerQueries("a2", 0);
    LogIn(c1_);
    Take(c1_);
    c.fault(*this);
    Send(c1_, "11200", "10908=f1|");
    Pump();
    // Logged once per failure (a faulty receive fails on every pass until mended).
    EXPECT_GE(LogsStarting(c.logPrefix), 1u);
    if (std::string(c.name) != "receive") {
      EXPECT_EQ(LogsStarting(c.logPrefix), 1u);
    }
    if (std::string(c.name) == "receive") {
      // The other account is still served in the pass whose first account failed.
      EXPECT_TRUE(links_.Live("a1"));
      links_.Live("a1")->throwOnRecv = false;
      Pump();
    }
    if (std::string(c.name) == "send") {
      // The faulted request is gone; the next one goes out and is answered.
      Send(c1_, "11200", "10908=f2|");
      Pump();
    }
    // The thread went on: a merged answer of both accounts came.
    const auto funds = OfType(c1_, "11250");
    ASSERT_FALSE(funds.empty());
    EXPECT_EQ(funds[0].Get("10901"), "Y");
    EXPECT_EQ(funds[0].Get("10029"), "2");
  }
}

TEST_F(AccountFaults, ShouldRefuseAnAccountWhoseAnswerExceedsTheRowBoundAndMergeTheOthers) {
  struct Case {
    const char* name;
    bool header;  // the server announces the rows (else it sends rows with no header)
  };
  for (const Case c : {Case{"announced", true}, Case{"unannounced", false}}) {
    SCOPED_TRACE(c.name);
    Reset();
    AccountRelayOptions opts;
    opts.maxRowsPerAccount = 3;
    Make(2, opts);
    AnswerQueries("a2", 2);
    links_.servers["a1"].answer = [&c](const std::string& type, const Msg& m) {
      std::vector<std::string> out;
      const std::string q = "10908=" + m.Get("10908") + "|";
      if (type != "11500") return out;
      if (c.header) out.push_back(LinkMessage("11550", "a1", "10901=Y|" + q + "10029=1000000|"));
      for (int i = 0; i < 10; ++i) out.push_back(LinkMessage("11550", "a1", q + "10051=x|10064=f" + std::to_string(i) + "|"));
      if (!c.header) out.push_back(LinkMessage("11550", "a1", "10901=Y|" + q + "10029=10|"));
      return out;
    };
    LogIn(c1_);
    Take(c1_);
    Send(c1_, "11500", "10908=mine|");
    Pump();
    const auto got = OfType(c1_, "11550");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].Get("10901"), "N");
    EXPECT_EQ(got[0].Get("10285"), "a1");
    EXPECT_EQ(got[0].Get("10908"), "mine");
    EXPECT_EQ(got[0].Get("10903"), G("应答行数超出上限"));
    EXPECT_EQ(got[1].Get("10029"), "2");
    EXPECT_EQ(got[2].Get("10285"), "a2");
    EXPECT_EQ(relay_->state().accounts[0]->fills.rows.size(), 0u);
    EXPECT_EQ(LogsStarting(G(" [应答行数超出上限][11550][a1]")), 1u);
  }
}

}  // namespace
}  // namespace kx::relay::testing

namespace kx::relay::testing {
namespace {

TEST_F(AccountFaults, ShouldLogAServerMessageTooWideToForward) {
  Make(1);
  LogIn(c1_);
  Take(c1_);
  // Fits the link's buffer, but not once the client's name and the account are added.
  const std::string wide(4000, 'x');
  links_.Live("a1")->inbox.push_back(LinkMessage("16850", "a1", "10051=o1|10208=" + wide + "|"));
  Pump();
  EXPECT_TRUE(OfType(c1_, "16850").empty());
  EXPECT_EQ(LogsStarting(G(" [消息过长，无法转发][16850][a1][o1]")), 1u);
}

}  // namespace
}  // namespace kx::relay::testing
