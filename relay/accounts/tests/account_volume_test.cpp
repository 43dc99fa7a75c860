// The maximum volume: forwarded to accounts whose servers compute it, computed by the relay for
// trade type "3" from margin and commission parameters it fetches once and caches.
#include <cmath>
#include <limits>

#include "AccountFixture.h"
#include "platform/Encoding.h"
#include "relay/accounts/MaxVolume.h"

namespace kx::relay::testing {
namespace {

// Expected texts are written here in UTF-8 and converted, because the relay answers in GBK bytes.
std::string G(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

// a1 answers the maximum volume itself; a2 is of trade type "3" and answers the parameter
// requests with what the test sets.
class AccountVolume : public AccountFixture {
 public:
  // The answer lambda of a2 reads these members when it is called, not when it is set, so a case
  // may change them before the login and a test may change them between requests. In the defaults,
  // 10161 and 10162 are the rates used for buying and selling, 10361 and 10360 the commission rate
  // and fixed amount.
  std::string margin = "10901=Y|10902=0|10903=OK|10161=0.1|10017=0|10162=0.12|10018=0|";
  std::string commission = "10901=Y|10902=0|10903=OK|10361=0.0001|10360=2|";
  std::string funds = "10021=100000|";

  // The flags let a case skip the contract or funds query, which yields the refusals that ask for
  // them first. a2 answers no contract query, so the contract size 5 used for a2 comes from a1's
  // 13500 answer. Its funds come from a2's own 11200 answer of 100000; a1's 50 would allow no lot.
  void SetUpAccounts(bool queryContracts = true, bool queryFunds = true) {
    Make(2);
    links_.servers["a2"].loginAnswer = "10001=a2|11002=3|10011=1|";
    links_.servers["a1"].answer = [](const std::string& type, const Msg& m) {
      std::vector<std::string> out;
      if (type == "13500") {
        out.push_back(LinkMessage("13550", "a1", "10901=Y|10902=0|10903=OK|10029=1|"));
        out.push_back(LinkMessage("13550", "a1", "10030=2|10035=cu2606|10140=5|"));
      }
      if (type == "11200") out.push_back(LinkMessage("11250", "a1", "10901=Y|10908=" + m.Get("10908") + "|10021=50|"));
      return out;
    };
    links_.servers["a2"].answer = [this](const std::string& type, const Msg& m) {
      std::vector<std::string> out;
      const std::string id = "10908=" + m.Get("10908") + "|10035=" + m.Get("10035") + "|";
      if (type == "18011") out.push_back(LinkMessage("18012", "a2", "10901=Y|10001=a2|11002=3|10011=1|"));
      if (type == "18155") out.push_back(LinkMessage("18156", "a2", "10901=Y|10001=a2|10473=9|"));
      if (type == "11200") out.push_back(LinkMessage("11250", "a2", "10901=Y|10908=" + m.Get("10908") + "|" + funds));
      if (type == "17600") out.push_back(LinkMessage("17650", "a2", id + "10036=" + m.Get("10036") + "|" + margin));
      if (type == "17700") out.push_back(LinkMessage("17750", "a2", id + commission));
      return out;
    };
    ASSERT_EQ(LogIn(c1_).Get("10901"), "Y");
    if (queryContracts) Send(c1_, "13500", "10908=k1|");
    if (queryFunds) Send(c1_, "11200", "10908=f1|");
    Pump();
    Take(c1_);
  }
  // The relay's answer is looked up by type among what the client has received, so answers left
  // over from earlier requests in the same case would be counted too.
  std::vector<Msg> Volume(const std::string& fields) {
    Send(c1_, "12500", fields);
    Pump();
    return OfType(c1_, "12550");
  }
  // One uncached fetch sends one margin request (17600) and one commission request (17700), so a
  // count of 2 means one fetch.
  size_t Params() { return links_.SentTo("a2", "17600").size() + links_.SentTo("a2", "17700").size(); }
  // Index 1 is a2 in these tests, the account of trade type 3.
  AccountSession& A(int i) { return *relay_->state().accounts[static_cast<size_t>(i)]; }
};

TEST_F(AccountVolume, ShouldComputeFromFetchedParametersAndAnswerTheNextRequestFromTheCache) {
  SetUpAccounts();
  auto v = Volume("10908=v1|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|");
  // a1 computes its own answer: the request goes on to it.
  auto fwd = links_.SentTo("a1", "12500");
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_EQ(fwd[0].Get("10001"), "a1");
  EXPECT_EQ(fwd[0].Get("10002"), "p1");
  auto m = links_.SentTo("a2", "17600");
  auto c = links_.SentTo("a2", "17700");
  ASSERT_EQ(m.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  // The margin request carries the client's own request number and hedge flag, which is how its
  // answer is matched to the waiting request.
  EXPECT_EQ(m[0].Get("10908"), "v1");
  EXPECT_EQ(m[0].Get("10035"), "cu2606");
  EXPECT_EQ(m[0].Get("10036"), "0");
  EXPECT_EQ(c[0].Get("10035"), "cu2606");
  EXPECT_TRUE(links_.SentTo("a2", "12500").empty());
  // 100000 / (2 + 5 * 10000 * (0.0001 + 0.1) + 0) = 19.97: 19 lots to buy.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get("10901"), "Y");
  // The buying margin 0.1 is used here; with the selling rate 0.12 the cost becomes 2 + 50000 *
  // 0.1201 = 6007, as checked below.
  EXPECT_EQ(v[0].Get("10141"), "19");
  EXPECT_EQ(v[0].Get("10908"), "v1");
  EXPECT_EQ(v[0].Get("10001"), "a1");
  EXPECT_EQ(v[0].Get("10030"), "2");
  EXPECT_EQ(v[0].Get("10035"), "cu2606");
  EXPECT_EQ(v[0].Get("10036"), "0");
  EXPECT_EQ(v[0].Get("10038"), "1");
  EXPECT_EQ(v[0].Get("10285"), "a2");
  EXPECT_TRUE(port_.LogHas(" 接收17650成功"));
  EXPECT_TRUE(port_.LogHas(" 接收17750成功"));
  // Cached now: a second request (selling, with the short margin) asks the account nothing.
  v = Volume("10908=v2|10030=2|10035=cu2606|10036=0|10038=2|10058=10000|");
  // Still 2: the second request sent no new 17600 or 17700.
  EXPECT_EQ(Params(), 2u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get("10908"), "v2");
  EXPECT_EQ(v[0].Get("10141"), "16");  // 100000 / 6007
  EXPECT_EQ(links_.SentTo("a1", "12500").size(), 2u);
  // Another hedge flag has margins of its own; the product's commission is still cached.
  Volume("10908=v3|10030=2|10035=cu2606|10036=1|10038=1|10058=10000|");
  // Margins are cached per hedge flag, commissions per product, so hedge flag 1 sends a new 17600
  // and no new 17700.
  EXPECT_EQ(links_.SentTo("a2", "17600").size(), 2u);
  EXPECT_EQ(links_.SentTo("a2", "17700").size(), 1u);
}

TEST_F(AccountVolume, ShouldFetchAgainAfterTheAccountLoggedInAgain) {
  SetUpAccounts();
  ASSERT_EQ(Volume("10908=v1|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|").size(), 1u);
  ASSERT_EQ(Params(), 2u);
  // A link state of 0 makes the fake link fall. The passes below advance the manual clock by 100
  // ms each, so the relay can log in again on its own.
  links_.Live("a2")->state = 0;
  Pump();
  for (int i = 0; i < 12; ++i) {
    clock_.Advance(100);
    relay_->PollPass();
    Pump();
  }
  ASSERT_EQ(A(1).state.load(), kAcctLoggedIn);
  // The new login may bring new rates.
  margin = "10901=Y|10161=0.2|10017=0|10162=0.2|10018=0|";
  auto v = Volume("10908=v2|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|");
  // Both parameters are fetched again, so the cache did not survive the new login: 50000 * (0.0001
  // + 0.2) + 2 = 10007, and 100000 / 10007 is 9.99, giving 9.
  EXPECT_EQ(Params(), 4u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get("10141"), "9");  // 100000 / (2 + 50000 * 0.2001)
}

TEST_F(AccountVolume, ShouldAnswerNoWhenTheVolumeCannotBeComputed) {
  struct Case {
    const char* name;
    const char* request;
    std::function<void(AccountVolume&)> setup;  // before the relay and the login
    bool contracts = true, funds = true;
    const char* code;
    const char* text;
    // Refusals made from the request alone carry no 10285 and send nothing to either account,
    // while refusals for a2 name it.
    bool perAccount;  // the refusal names a2, else it is the relay's own for the request
  };
  const std::string ok = "10908=v1|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|";
  const Case cases[] = {
      {"price not a number", "10908=v1|10035=cu2606|10036=0|10038=1|10058=abc|", nullptr, true, true, "-1",
       "最大可开手数请求参数错误", false},
      {"price missing", "10908=v1|10035=cu2606|10036=0|10038=1|", nullptr, true, true, "-1",
       "最大可开手数请求参数错误", false},
      {"price zero", "10908=v1|10035=cu2606|10036=0|10038=1|10058=0|", nullptr, true, true, "-1",
       "最大可开手数请求参数错误", false},
      {"contract missing", "10908=v1|10036=0|10038=1|10058=10|", nullptr, true, true, "-1",
       "最大可开手数请求参数错误", false},
      {"margin refused", ok.c_str(), [](AccountVolume& t) { t.margin = "10901=N|10902=-3|10903=no margin|"; },
       true, true, "-3", "no margin", true},
      {"commission refused", ok.c_str(),
       [](AccountVolume& t) { t.commission = "10901=N|10902=-4|10903=no rate|"; }, true, true, "-4", "no rate", true},
      {"both refused: one answer", ok.c_str(),
       [](AccountVolume& t) {
         t.margin = "10901=N|10902=-3|10903=no margin|";
         t.commission = "10901=N|10902=-4|10903=no rate|";
       },
       true, true, "-3", "no margin", true},
      {"margin rate not a number", ok.c_str(),
       [](AccountVolume& t) { t.margin = "10901=Y|10161=x|10017=0|10162=0.1|10018=0|"; }, true, true, "-1",
       "最大可开手数请求参数错误", true},
      {"commission missing a field", ok.c_str(), [](AccountVolume& t) { t.commission = "10901=Y|10361=0.1|"; },
       true, true, "-1", "最大可开手数请求参数错误", true},
      {"funds never queried", ok.c_str(), nullptr, true, false, "-1", "没有资金信息，请先查询资金", true},
      {"contract not in the contract list", ok.c_str(), nullptr, false, true, "-1", "没有合约信息，请先查询合约",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // A case's setup changes these members, so they are set back before the next case runs; setup
    // then runs before the login because the answers read them at call time.
    margin = "10901=Y|10902=0|10903=OK|10161=0.1|10017=0|10162=0.12|10018=0|";
    commission = "10901=Y|10902=0|10903=OK|10361=0.0001|10360=2|";
    if (c.setup) c.setup(*this);
    SetUpAccounts(c.contracts, c.funds);
    auto v = Volume(c.request);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].Get("10901"), "N");
    EXPECT_EQ(v[0].Get("10902"), c.code);
    EXPECT_EQ(v[0].Get("10903"), G(c.text));
    EXPECT_EQ(v[0].Get("10908"), "v1");
    EXPECT_EQ(v[0].Get("10001"), "a1");
    if (c.perAccount) {
      EXPECT_EQ(v[0].Get("10285"), "a2");
    } else {
      EXPECT_FALSE(v[0].Has("10285"));
      EXPECT_TRUE(links_.SentTo("a1", "12500").empty()) << "a request that cannot be answered goes nowhere";
      EXPECT_EQ(Params(), 0u);
    }
    c1_.state = kConnected;
  }
}

TEST_F(AccountVolume, ShouldRefuseForATypeThreeAccountThatIsDown) {
  SetUpAccounts();
  links_.Live("a2")->state = 0;
  Pump();
  auto v = Volume("10908=v1|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get("10901"), "N");
  EXPECT_EQ(v[0].Get("10903"), G("没有连接服务器！"));
  EXPECT_EQ(v[0].Get("10285"), "a2");
  EXPECT_EQ(Params(), 0u);
}

TEST_F(AccountVolume, ShouldIgnoreParametersForAnOlderRequest) {
  SetUpAccounts();
  // The account is slow: its answers come only after the client asked again.
  auto answer = links_.servers["a2"].answer;
  std::vector<std::string> held;
  // By reference, the wrapper calls the saved answer and keeps its messages in held, so a2 sends
  // nothing back while v1 is waiting.
  links_.servers["a2"].answer = [&](const std::string& type, const Msg& m) {
    auto out = answer(type, m);
    held.insert(held.end(), out.begin(), out.end());
    return std::vector<std::string>{};
  };
  Volume("10908=v1|10030=2|10035=cu2606|10036=0|10038=1|10058=10000|");
  links_.servers["a2"].answer = answer;
  auto v = Volume("10908=v2|10030=2|10035=ag2612|10036=0|10038=1|10058=10000|");
  ASSERT_EQ(held.size(), 2u);
  // The held answers carry 10908=v1. By now the client has asked v2 and been refused, since ag2612
  // is not in the contract list, so v1's parameters must answer nobody.
  for (auto& h : held) links_.Live("a2")->inbox.push_back(h);
  Pump();
  EXPECT_TRUE(OfType(c1_, "12550").empty()) << "the parameters for v1 answer nobody";
  // Only the answer for v2 (a contract the list does not know) came; v1's parameters were dropped.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get("10908"), "v2");
  EXPECT_EQ(v[0].Get("10901"), "N");
  // Only ag's commission, fetched for v2, is in the cache; cu's commission from the dropped v1
  // answer was not kept.
  EXPECT_TRUE(A(1).commissions.size() == 1 && A(1).commissions[0].product == "ag");
}

TEST(MaxVolumeArithmetic, ShouldClampEveryResult) {
  struct Case {
    const char* name;
    double funds;
    int size;
    double price, rate, fixed, margin, marginFixed;
    int32_t want;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Cost per lot is size * price * (rate + margin) + fixed + marginFixed, and the lots are funds
  // divided by it, rounded down. Example: 100 / (1 * 10 * 1 + 40) gives exactly 2, and 99.99 gives
  // 1. A cost of zero or below, negative or NaN funds, or an infinite cost give 0. A quotient past
  // INT32_MAX, or one that overflows to infinity as 1e308 / 1e-20 does, gives INT32_MAX.
  const Case cases[] = {
      {"ordinary", 100000, 5, 10000, 0.0001, 2, 0.1, 0, 19},
      {"exact division", 100, 1, 10, 0, 0, 1, 40, 2},
      {"just below", 99.99, 1, 10, 0, 0, 1, 40, 1},
      {"fixed amounts only", 100, 0, 0, 0, 10, 0, 15, 4},
      {"no cost at all", 100000, 0, 0, 0, 0, 0, 0, 0},
      {"negative cost", 100000, 5, 10000, -0.5, 0, 0, 0, 0},
      {"negative funds", -100, 1, 10, 0, 0, 1, 0, 0},
      {"funds not a number", nan, 1, 10, 0, 0, 1, 0, 0},
      {"infinite price", 100, 1, inf, 0, 0, 1, 0, 0},
      {"far beyond int32", 1e15, 1, 1, 0, 0, 0.001, 0, INT32_MAX},
      {"infinite lots", 1e308, 1, 1e-10, 0, 0, 1e-10, 0, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaxVolumeOf(c.funds, c.size, c.price, c.rate, c.fixed, c.margin, c.marginFixed), c.want) << c.name;
}

TEST(MaxVolumeArithmetic, ShouldReadOnlyPlainDecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Only the decimal forms with an optional sign, fraction and exponent are accepted; whitespace,
  // hex, inf, nan, an overflowing exponent and stray signs or dots are refused. On refusal the
  // test checks no value, so nothing is assumed about the output.
  const Case cases[] = {{"12", true, 12},     {"-3.5", true, -3.5}, {"1e3", true, 1000}, {"0.0001", true, 0.0001},
                        {"", false, 0},       {" 1", false, 0},     {"1 ", false, 0},    {"0x10", false, 0},
                        {"inf", false, 0},    {"nan", false, 0},    {"1e999", false, 0}, {".", false, 0},
                        {"1..2", false, 0},   {"--1", false, 0},    {"e", false, 0}};
  for (const Case& c : cases) {
    double v = -7;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(MaxVolumeArithmetic, ShouldTakeTheProductFromTheLeadingLetters) {
  // Leading letters are taken when digits follow, as cu from cu2606; a code of letters only comes
  // back whole. So do 9x, which starts with a digit, and abc123, with three letters.
  const std::pair<const char*, const char*> cases[] = {
      {"cu2606", "cu"}, {"a2609", "a"}, {"SR805", "SR"}, {"IF", "IF"}, {"", ""}, {"9x", "9x"}, {"TA", "TA"},
      {"abc123", "abc123"}};
  for (auto [code, product] : cases) EXPECT_EQ(ProductOf(code), product) << code;
}

}  // namespace
}  // namespace kx::relay::testing
