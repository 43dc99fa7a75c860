// Reference data, the start-up chain and the user's files, on a scripted link driven cycle by
// cycle, with the clock on 2026-03-09.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UserFiles.h"
#include "platform/IniFile.h"
#include "support/EngineFixture.h"

namespace kx::engine::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so "\r\n" endings are compared exactly; a file that does not
// exist yields an empty string instead of failing the test here.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Header of a contract-list answer announcing two records (10029=2), dated 20260309 like the fixed
// clock; the chain moves on to the trading codes only once the second record has arrived.
const char* const kContractHeader = "35=13550|10901=Y|10029=2|10012=20260309|";
// Sugar is listed under the exchange code SR405 and found by the host under SR2405; its tick text
// "1.0" gives 0 decimals and 10413=8 is what GetMarketID answers for the code.
const char* const kSugar = "35=13550|10030=1|10035=SR405|10476=SR405|10052=sugar|10140=10|10156=1.0|10413=8|10222=1|";
// Rebar's code already has four digits, so its host name stays rb2405; the tick "0.010" gives 2
// decimals and 10413=9 comes back from GetMarketID.
const char* const kRebar = "35=13550|10030=2|10035=rb2405|10476=rb2405|10052=rebar|10140=10|10156=0.010|10413=9|10222=1|";

class EngineDataTest : public EngineFixture {
 protected:
  // Each test starts with an engine built by Rebuild on the fixture's folder, so a test that calls
  // Rebuild later sees the files the first engine wrote.
  void SetUp() override {
    EngineFixture::SetUp();
    Rebuild();
  }
  // A fresh engine on the same program folder (a second start of the host).
  void Rebuild() {
    // The old engine is destroyed before the new one is made, so the two never work on the same
    // program folder at once.
    impl.reset();
    auto l = std::make_unique<FakeLink>();
    // Only a raw pointer is kept: the fake link is owned by the settings and then by the engine,
    // so it is valid until the next reset of impl.
    link = l.get();
    CTradeUserImpl::Settings s;
    s.clock = &clock;
    s.programDir = dir.string() + "/";
    s.link = std::move(l);
    // Zero relogin pauses keep RunCycle from waiting, so a test steps through a relogin without
    // sleeping.
    s.reloginWaitMs = 0;
    s.reloginFailPauseMs = 0;
    // Paths the engine would open are only recorded; the notice test checks that exactly one path
    // arrives.
    s.openFile = [this](const std::string& path) { opened.push_back(path); };
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(&spi);
  }
  // Logs in with the given market kind; the logon answer is not fed yet.
  void LogInAs(int marketKind) {
    // A login result of 0 makes the fake link accept the logon, so Login returns 0 and the engine
    // waits for the logon answer fed later.
    link->loginResult = 0;
    KXTD_Login rec = MakeLogin();
    rec.m_nMarketKind = marketKind;
    ASSERT_EQ(impl->Login(rec), 0);
  }
  // Feeds messages ("|" for SOH) one cycle each; the types sent meanwhile.
  std::vector<std::string> Feed(const std::vector<std::string>& texts) {
    // Counting from the current end returns only the messages sent while these texts are handled,
    // not those of earlier feeds.
    const size_t before = link->Sent().size();
    for (const std::string& t : texts) {
      link->Queue(Soh(t));
      // One message per cycle: each is handled before the next is queued, so the returned types
      // keep the order the engine sent them in.
      impl->RunCycle();
    }
    std::vector<std::string> types;
    const auto sent = link->Sent();
    for (size_t i = before; i < sent.size(); ++i) types.push_back(sent[i].first);
    return types;
  }
  // Result codes reported for one message type in arrival order; for a list answer the header and
  // each record report, e.g. {0, 0, 1} for a header and two records where the last ends the list.
  std::vector<int> Results(int type) {
    std::vector<int> r;
    for (const auto& m : spi.messages)
      if (m.type == type) r.push_back(m.result);
    return r;
  }
  std::string LastSent(const std::string& type) {
    const auto sent = link->Sent();
    // Searches backwards so the newest body of that type is returned; an empty string when none
    // was sent.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == type) return it->second;
    return {};
  }
  fs::path Data() { return impl->DataFolder(); }
  // The first type sent while one message is handled (empty when none).
  std::string FirstSent(const std::string& text) {
    const auto v = Feed({text});
    return v.empty() ? std::string() : v[0];
  }
  // Logs in, answers the logon and delivers both contracts and no trading codes.
  void LoadContracts() {
    // After this the contract file for the day exists and the trading-code store is empty, since
    // the 12750 answer announces no records (10029=0).
    LogInAs(0);
    Feed({"35=11050|10901=Y|11002=0|10001=12345678|", kContractHeader, kSugar, kRebar,
          "35=12750|10901=Y|10029=0|"});
  }

  std::vector<std::string> opened;
};

TEST_F(EngineDataTest, ShouldRunTheStartUpChainAndReuseTheDaysContractFile) {
  LogInAs(0);
  // The accepted logon answer starts the chain: the contract list (13500) and the notice (18015)
  // are asked for together.
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|10001=12345678|"}), (std::vector<std::string>{"13500", "18015"}));
  // Nothing is sent while the list is incomplete: one of the two announced records is still
  // missing.
  EXPECT_EQ(Feed({kContractHeader, kSugar}), std::vector<std::string>{});
  EXPECT_EQ(Feed({kRebar}), std::vector<std::string>{"12700"});
  EXPECT_EQ(Results(13550), (std::vector<int>{0, 0, 1}));
  // The file holds exactly the two records plus the fixed overhead, so a count or size mismatch is
  // what the next test uses to reject a file.
  EXPECT_EQ(fs::file_size(Data() / "Contract.dat"), kContractFileOverhead + 2 * sizeof(KXTD_Contract));
  // One trading code completes the 12750 list and the account queries follow in one burst, ending
  // with 13000.
  EXPECT_EQ(Feed({"35=12750|10901=Y|10029=1|", "35=12750|10030=1|10040=80001|10145=Y|"}),
            (std::vector<std::string>{"11500", "11300", "18997", "11400", "11200", "13000"}));
  EXPECT_EQ(Results(12750), (std::vector<int>{0, 1}));
  // An empty answer later the same day leaves the day's file as it was.
  const std::string saved = ReadFile(Data() / "Contract.dat");
  // An answer that announces no contracts does not replace the saved list of the day.
  Feed({"35=13550|10901=Y|10029=0|"});
  EXPECT_EQ(ReadFile(Data() / "Contract.dat"), saved);
  EXPECT_EQ(impl->Data().rates.CalcMode(), 4);

  // The host starts again the same day: the contracts come from the file.
  Rebuild();
  LogInAs(0);
  // With a valid file of today the engine asks for the trading codes (12700) instead of the
  // contracts (13500).
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|10001=12345678|"}), (std::vector<std::string>{"12700", "18015"}));
  ASSERT_EQ(impl->Data().contracts.Count(), 2u);
  KXTD_Contract c{};
  ASSERT_TRUE(impl->Data().contracts.Find("SR2405", &c));
  // Unary plus makes gtest compare and print the field as a number even when its type is
  // character-sized.
  EXPECT_EQ(+c.m_nUnit, 10);
  EXPECT_EQ(impl->Data().contracts.CodeOf("SR2405"), "SR405");
}

TEST_F(EngineDataTest, ShouldAskTheServerWhenTheContractFileIsNotTodaysWholeList) {
  LoadContracts();
  const fs::path file = Data() / "Contract.dat";
  const std::string good = ReadFile(file);
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string wrongCount = good;
  // The file begins with an 8-byte date followed by the record count at byte 8; raising the count
  // to three while keeping two records must make the file invalid.
  wrongCount[8] = 3;  // claims three records, holds two
  std::string yesterday = good;
  yesterday.replace(0, 8, "20260308");
  std::string noTrailer = good.substr(0, good.size() - 8);
  // Leading date, a zero count and the date again as trailer: a well-formed file with no records,
  // which is still rejected.
  std::string emptyList = good.substr(0, 8) + std::string("\0\0\0\0", 4) + good.substr(0, 8);
  const Case cases[] = {{"cut by one byte", good.substr(0, good.size() - 1)},
                        {"one byte more", good + "x"},
                        {"count does not match", wrongCount},
                        {"yesterday's", yesterday},
                        {"no trailing date", noTrailer},
                        {"an empty list", emptyList},
                        {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // Rebuild makes the engine that reads them.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    Rebuild();
    LogInAs(0);
    EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|10001=12345678|"}), (std::vector<std::string>{"13500", "18015"}));
    // Every rejected file leaves the store empty until the server's answer arrives.
    EXPECT_EQ(impl->Data().contracts.Count(), 0u);
  }
}

TEST_F(EngineDataTest, ShouldKeepTheStoreWhenTheContractListIsRefusedAndOverwriteRepeatedCodes) {
  LoadContracts();
  // A refused list (10901=N) is not loaded, and the record that follows it is reported with -1.
  EXPECT_EQ(Feed({"35=13550|10901=N|10902=-1|10903=no|", kSugar}), std::vector<std::string>{});
  EXPECT_EQ(Results(13550).back(), -1);  // the record after a refusal belongs to no list
  EXPECT_EQ(impl->Data().contracts.Count(), 2u);
  // The same code twice in one list: one record, with the later values.
  Feed({"35=13550|10901=Y|10029=2|10012=20260309|", kSugar,
        "35=13550|10030=1|10035=SR405|10476=SR405|10052=sugar|10140=20|10156=1|10413=8|"});
  ASSERT_EQ(impl->Data().contracts.Count(), 1u);
  KXTD_Contract c{};
  ASSERT_TRUE(impl->Data().contracts.At(0, &c));
  EXPECT_STREQ(c.m_szCode, "SR2405");  // handed out under its host name
  EXPECT_EQ(+c.m_nUnit, 20);
}

TEST(ContractStoreTest, ShouldNameCodesForTheHostByTheYearsDecade) {
  struct Case {
    const char* code;
    int year;
    const char* host;
  };
  // The year's decade digit is inserted before a three-digit code: SR405 in 2026 gives decade 2
  // and SR2405, SR505 in 2005 gives SR0505; codes with four digits or none stay as they are.
  const Case cases[] = {
      {"SR405", 2024, "SR2405"}, {"SR405", 2026, "SR2405"}, {"rb2405", 2026, "rb2405"},
      {"SR505", 2005, "SR0505"}, {"SR005", 2005, "SR1005"},  // a zero decade before a zero digit
      {"IF", 2026, "IF"},                                    // nothing to complete
      {"m405-C-3000", 2026, "m405-C-3000"},                  // digits enough already
      {"a5", 2031, "a35"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContractStore::HostName(c.code, c.year), c.host) << c.code << " " << c.year;
}

TEST(ContractStoreTest, ShouldCountPriceDecimalsFromTheTickText) {
  struct Case {
    const char* tick;
    double factor;
    int decimals, decimals2;
  };
  // Decimals come from the tick text with trailing zeros dropped: "0.010" has 2, "1.0" has 0,
  // "0.0001" has 4.
  const Case cases[] = {
      {"0.010", 0, 2, 0}, {"5", 0, 0, 0}, {"0.5", 0, 1, 0}, {"1.0", 0, 0, 0}, {"0.0001", 0, 4, 0},
      // Fractional prices: 25 / 32 / 100 x 0.1 = 0.00078125, written with 3 decimals: "0.001".
      {"0.25", 32, 3, 2},
      {"1", 32, 0, 0},
  };
  for (const Case& c : cases) {
    KXTD_Contract k{};
    k.m_dFactor = c.factor;
    k.m_dTick = std::strtod(c.tick, nullptr);
    ContractStore::SetDecimals(c.tick, &k);
    EXPECT_EQ(+k.m_nDecimals, c.decimals) << c.tick;
    EXPECT_EQ(+k.m_nDecimals2, c.decimals2) << c.tick;
  }
  KXTD_Contract k{};
  // A 201-character text is not counted, so the decimals stay at 0.
  ContractStore::SetDecimals(std::string(200, '1') + ".5", &k);  // too long to be a tick
  EXPECT_EQ(+k.m_nDecimals, 0);
}

TEST(ContractStoreTest, ShouldConvertFractionalPricesWithoutOverflow) {
  KXTD_Contract k{};
  EXPECT_EQ(ToFractionalPrice(k, 105.12), 105.12);  // no factor: unchanged
  k.m_dFactor = 0.03125;
  k.m_nDecimals2 = 2;
  // With factor 0.03125 and 2 fractional digits, 105.12 reads as 105 plus 12 units of the factor:
  // 105 + 12 x 0.03125 = 105.375.
  EXPECT_DOUBLE_EQ(ToFractionalPrice(k, 105.12), 105.0 + 12 * 0.03125);
  EXPECT_DOUBLE_EQ(ToFractionalPrice(k, 105.0), 105.0);
  // The reverse: 12 / 0.03125 = 384, / 100 = 3.84, x 0.1 = 0.384, giving 105.384.
  EXPECT_DOUBLE_EQ(FromFractionalPrice(k, 105.12, 0), 105.0 + 12 / 0.03125 / 100 * 0.1);
  EXPECT_DOUBLE_EQ(FromFractionalPrice(k, 105.125, 1), 105.0 + 125 / 0.03125 / 1000 * 0.1);
  // Values that cannot be scaled come back as they were instead of overflowing.
  EXPECT_EQ(ToFractionalPrice(k, 1e300), 1e300);
  EXPECT_EQ(FromFractionalPrice(k, -1e300, 0), -1e300);
  EXPECT_TRUE(std::isnan(ToFractionalPrice(k, std::nan(""))));
  EXPECT_FLOAT_EQ(MinPriceOf(KXTD_Contract{}), 0.0f);
  k.m_dTick = 0.25;
  // The tick of 0.25 in units of 0.03125 is 8, times 0.1 gives a minimum price of 0.8.
  EXPECT_FLOAT_EQ(MinPriceOf(k), static_cast<float>(0.25 / 0.03125 * 0.1));
}

TEST(TradingCodeStoreTest, ShouldKeepTheFirstCodePerExchangeAndHedgeAndFallBackToSpeculation) {
  TradingCodeStore s;
  auto code = [](int ex, int hedge, const char* text) {
    KXTD_Code c{};
    c.m_nExchange = ex;
    c.m_nHedgeType = hedge;
    std::snprintf(c.m_szCode, sizeof c.m_szCode, "%s", text);
    return c;
  };
  // The store keeps the first code per exchange and hedge type; an empty code text is refused and
  // so is a later code with the same pair.
  EXPECT_TRUE(s.Add(code(1, 1, "A1")));
  EXPECT_FALSE(s.Add(code(1, 1, "B1")));  // same exchange and hedge: ignored
  EXPECT_FALSE(s.Add(code(2, 1, "")));
  EXPECT_TRUE(s.Add(code(3, 1, "C1")));
  EXPECT_TRUE(s.Add(code(2, 5, "D5")));
  KXTD_Code tooLong{};
  tooLong.m_nExchange = 4;
  std::memset(tooLong.m_szCode, 'x', sizeof tooLong.m_szCode);  // no room for its end
  EXPECT_FALSE(s.Add(tooLong));
  // A1, C1 and D5 are the three accepted; B1, the empty code and the unterminated one were
  // refused.
  EXPECT_EQ(s.Count(), 3u);
  struct Case {
    int exchange, hedge;
    const char* code;  // null: none
  };
  const Case cases[] = {{1, 1, "A1"}, {1, 3, "A1"}, {1, 9, "A1"}, {3, 3, nullptr}, {3, 1, "C1"},
                        {2, 5, "D5"}, {2, 1, nullptr}, {7, 1, nullptr}};
  for (const Case& c : cases) {
    const char* got = s.CodeText(c.exchange, c.hedge);
    if (c.code) {
      ASSERT_NE(got, nullptr) << c.exchange << "-" << c.hedge;
      EXPECT_STREQ(got, c.code);
    } else {
      EXPECT_EQ(got, nullptr) << c.exchange << "-" << c.hedge;
    }
  }
  // A text handed out stays readable after a new list replaced the store.
  const char* kept = s.CodeText(1, 1);
  s.Clear();
  EXPECT_TRUE(s.Add(code(1, 1, "Z1")));
  EXPECT_STREQ(kept, "A1");
  CTradeMsg m;
  // A 20-digit code, a 10145 value of N and no 10036 field: the read code gets flag 0 and hedge
  // type 1.
  const std::string body = Soh("10030=2|10040=" + std::string(20, '9') + "|10145=N|");
  std::memcpy(m.m_szText, body.data(), body.size());
  m.m_nTextLen = static_cast<uint32_t>(body.size());
  const KXTD_Code read = TradingCodeStore::FromMessage(m);
  EXPECT_EQ(+read.m_nFlag, 0);
  EXPECT_EQ(+read.m_nHedgeType, 1);
  EXPECT_FALSE(s.Add(read));  // a code longer than its field is refused, not cut to another
}

TEST_F(EngineDataTest, ShouldAskForRatesOnlyUntilTheyAreKnownAndUpdateThemInPlace) {
  LoadContracts();
  const size_t sent = link->Sent().size();
  // The request names the host's contract; the sent message carries the exchange's code and
  // exchange number instead.
  EXPECT_EQ(impl->Req17600(const_cast<char*>("SR2405"), 1), 0);
  EXPECT_NE(LastSent("17600").find("10035=SR405\x01"), std::string::npos);  // the exchange's code
  EXPECT_NE(LastSent("17600").find("10030=1\x01"), std::string::npos);
  // An unknown contract is refused with -1 and nothing is sent, which the send count below
  // confirms.
  EXPECT_EQ(impl->Req17600(const_cast<char*>("XX999"), 1), -1);  // unknown contract
  Feed({"35=17650|10901=Y|10035=SR405|10036=1|10161=0.07|10017=0|10162=0.08|10018=0|"});
  KXTD_Margin* margin = impl->Data().rates.Margin("SR2405", 1);
  ASSERT_NE(margin, nullptr);
  EXPECT_DOUBLE_EQ(+margin->m_dShortRate, 0.08);
  EXPECT_EQ(impl->Req17600(const_cast<char*>("SR2405"), 1), 0);
  // Only the first request went out: the second found the margin already stored.
  EXPECT_EQ(link->Sent().size(), sent + 1);  // known now: not asked again
  // A later answer updates the record the host already holds.
  Feed({"35=17650|10901=Y|10035=SR405|10036=1|10161=0.07|10017=0|10162=0.09|10018=0|",
        "35=17650|10901=N|10035=SR405|10036=1|10162=0.5|"});
  // The same pointer comes back after the update, so a pointer the host holds sees the new rate
  // 0.09, while the refused answer changes nothing.
  EXPECT_EQ(impl->Data().rates.Margin("SR2405", 1), margin);
  EXPECT_DOUBLE_EQ(+margin->m_dShortRate, 0.09);
  EXPECT_EQ(Results(17650), (std::vector<int>{1, 1, -1}));

  EXPECT_EQ(impl->Req17700(const_cast<char*>("SR2405")), 0);
  Feed({"35=17750|10901=Y|10035=SR405|10361=1|10360=2|10363=3|10362=4|10365=5|10364=6|"});
  // Asked for SR2405 but found for SR2409, so the commission is looked up by variety, not by
  // month.
  KXTD_Commission* fee = impl->Data().rates.Commission("SR2409");  // same variety
  ASSERT_NE(fee, nullptr);
  EXPECT_DOUBLE_EQ(+fee->m_dRates[5], 6.0);
  const size_t before = link->Sent().size();
  EXPECT_EQ(impl->Req17700(const_cast<char*>("SR2405")), 0);
  // The known commission is not asked for again.
  EXPECT_EQ(link->Sent().size(), before);

  // Currency rates: a second record for a number updates the first.
  Feed({"35=18024|10901=Y|10029=2|", "35=18024|10222=2|10412=7.1|10282=usd|10439=USD|",
        "35=18024|10222=2|10412=7.2|10282=usd|10439=USD|"});
  // Two records for currency number 2: the second replaces the first's rate, and an unknown number
  // 3 finds nothing.
  EXPECT_EQ(Results(18024), (std::vector<int>{0, 0, 1}));
  KXTD_Rate r{};
  ASSERT_TRUE(impl->Data().rates.Currency(2, &r));
  EXPECT_DOUBLE_EQ(+r.m_dRate, 7.2);
  EXPECT_FALSE(impl->Data().rates.Currency(3, &r));
}

TEST_F(EngineDataTest, ShouldAskForTheMaximumVolumeAndKeepThePreviousAnswerUntilTheNext) {
  LoadContracts();
  KXTD_MaxPos q{};
  std::snprintf(q.m_szContract, sizeof q.m_szContract, "SR2405");
  q.m_cDirection = '3';
  q.m_cHedge = '1';
  // A request without a price is refused before anything is sent, as is one with an empty
  // contract.
  EXPECT_EQ(impl->Req12500(q), -1);  // no price
  q.m_dPrice = 5600;
  KXTD_MaxPos empty = q;
  empty.m_szContract[0] = '\0';
  EXPECT_EQ(impl->Req12500(empty), -1);
  EXPECT_EQ(impl->Req12500(q), 0);
  const std::string sent = LastSent("12500");
  for (const char* field : {"10035=SR405\x01", "10030=1\x01", "10038=3\x01", "10036=1\x01", "10058=5600\x01"})
    EXPECT_NE(sent.find(field), std::string::npos) << field;
  Feed({"35=12550|10901=Y|10035=SR405|10038=3|10039=0|10036=1|10141=12|"});
  EXPECT_EQ(+impl->Data().maxVolume.Last().m_nMaxVol, 12);
  q.m_dPrice = 5700;
  EXPECT_EQ(impl->Req12500(q), 0);
  // A new request stores its price at once but keeps the last volume until its own answer arrives.
  EXPECT_EQ(+impl->Data().maxVolume.Last().m_nMaxVol, 12);  // until the new answer
  EXPECT_DOUBLE_EQ(+impl->Data().maxVolume.Last().m_dPrice, 5700);
}

TEST_F(EngineDataTest, ShouldWriteEachBillOnceToTheFileOfItsOwnDate) {
  struct Case {
    const char* what;
    int marketKind;
    const char* hostDate;    // SetDate; null: none
    const char* answerDate;  // 10908 of the answer; null: none
    int times;               // the answer arrives this often
    const char* file;        // the bill's file afterwards
    const char* absent;      // a file that must not exist (null: none)
  };
  const Case cases[] = {
      {"today's", 0, "20260309", "20260309", 1, "D12345678.20260309.txt", "D12345678.20260309o.txt"},
      {"yesterday's is archived", 0, "20260308", "20260308", 1, "D12345678.20260308o.txt", "D12345678.20260308.txt"},
      {"last month's month bill", 0, "202602", nullptr, 1, "D12345678.202602o.txt", "D12345678.202602.txt"},
      {"this month's month bill", 0, "202603", nullptr, 1, "D12345678.202603.txt", nullptr},
      {"another day than the host's", 0, "20260309", "20260305", 1, "D12345678.20260305o.txt",
       "D12345678.20260309.txt"},
      {"undated", 0, nullptr, nullptr, 1, "D12345678.txt", nullptr},
      {"received twice", 0, "20260309", "20260309", 2, "D12345678.20260309.txt", nullptr},
      {"foreign futures", 2, nullptr, "20260309", 1, "DWP12345678.20260309.txt", nullptr},
      {"securities", 1, nullptr, nullptr, 1, "DStock12345678.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last case's engine goes first: its log writer may still be writing under Users.
    impl.reset();
    fs::remove_all(dir / "Users");
    Rebuild();
    LogInAs(c.marketKind);
    if (c.hostDate) impl->SetDate(c.hostDate);
    // The 10908 field is added only when the case gives the answer a date; without it the file
    // name falls back to the host's date or none.
    const std::string date = c.answerDate ? std::string("10908=") + c.answerDate + "|" : "";
    for (int i = 0; i < c.times; ++i)
      Feed({"35=13250|10901=Y|10029=2|" + date, "35=13250|10209=line one|", "35=13250|10209=line two|"});
    // Written once with "\r\n" after each line even when the answer arrives twice, so the second
    // delivery overwrites instead of appending.
    EXPECT_EQ(ReadFile(Data() / "Bill" / c.file), "line one\r\nline two\r\n");
    if (c.absent) {
      EXPECT_FALSE(fs::exists(Data() / "Bill" / c.absent));
    }
    KXTD_BillInfo info{};
    impl->GetBillInfo(&info);
    EXPECT_EQ(+info.m_nMarketKind, c.marketKind);
  }
  // A bill archived complete before is neither written again nor appended to.
  Feed({"35=13250|10901=Y|10029=1|10908=20260301|", "35=13250|10209=first|"});
  const fs::path archived = Data() / "Bill" / "DStock12345678.20260301o.txt";
  ASSERT_EQ(ReadFile(archived), "first\r\n");
  Feed({"35=13250|10901=Y|10029=1|10908=20260301|", "35=13250|10209=again|"});
  EXPECT_EQ(ReadFile(archived), "first\r\n");
  EXPECT_FALSE(fs::exists(Data() / "Bill" / "DStock12345678.20260301.txt"));
  // A line nobody announced is not written anywhere.
  Feed({"35=13250|10209=stray|"});
  // A bill line with no announcing header is reported with -1.
  EXPECT_EQ(Results(13250).back(), -1);
}

TEST_F(EngineDataTest, ShouldLoadTheContractsAfterTheStartUpBill) {
  struct Case {
    const char* bill;  // the answer to the start-up bill request
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"35=13250|10901=Y|10029=0|", {"13500"}},
      {"35=13250|10901=N|10902=-5|", {"13500"}},  // a refused bill does not stop the start-up
      {"35=13250|10901=Y|10029=1|", {}},          // one line still to come (below)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bill);
    Rebuild();
    LogInAs(0);
    // With 10010=2 and 10011=0 in the logon answer the bill is asked for (13200) before the
    // contracts, together with the notice.
    EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|10010=2|10011=0|"}), (std::vector<std::string>{"13200", "18015"}));
    EXPECT_EQ(Feed({c.bill}), c.sent);
  }
  // The last case's engine is still live: the one announced line completes the bill and the
  // contract request follows.
  EXPECT_EQ(Feed({"35=13250|10209=the line|"}), std::vector<std::string>{"13500"});
  // With automatic confirmation the day's bill is confirmed instead, and its answer goes on.
  ASSERT_TRUE(platform::WriteProfileString(dir.string() + "/config.ini", "GENERALTRADE", "AUTOBILL", "1"));
  Rebuild();
  LogInAs(0);
  // With AUTOBILL set to 1 the bill is confirmed (13300) with today's date in 10241 instead of
  // being fetched.
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|10010=2|10011=0|"}), (std::vector<std::string>{"13300", "18015"}));
  EXPECT_NE(LastSent("13300").find("10241=20260309\x01"), std::string::npos);
  EXPECT_EQ(Feed({"35=13350|10901=Y|"}), std::vector<std::string>{"13500"});
}

TEST_F(EngineDataTest, ShouldRunTheContractLoadDueAfterThePasswordChange) {
  LogInAs(2);
  // With trade type 2 and 10472=0 only 18023 goes out; the contract load waits for an accepted
  // 12450 answer.
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=2|10472=0|"}), std::vector<std::string>{"18023"});
  EXPECT_EQ(Feed({"35=12450|10901=N|"}), std::vector<std::string>{});
  EXPECT_EQ(Feed({"35=12450|10901=Y|"}), std::vector<std::string>{"13500"});
  EXPECT_EQ(Feed({"35=12450|10901=Y|"}), std::vector<std::string>{});  // once
}

TEST_F(EngineDataTest, ShouldRunTheOptionAccountsChain) {
  LogInAs(0);
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=3|10531=1|16499=2|"}),
            (std::vector<std::string>{"18109", "18011", "18015"}));
  EXPECT_EQ(Feed({"35=18012|10901=Y|"}), std::vector<std::string>{"13500"});
  Feed({kContractHeader, kSugar, kRebar});
  // Trade type 3 asks for its positions in its own message and leaves the 10330 queries out.
  EXPECT_EQ(Feed({"35=12750|10901=Y|10029=0|"}),
            (std::vector<std::string>{"18181", "18183", "18155", "18113", "18997", "11500", "11400", "11200", "13000"}));
  // 16070 sets the rate calculation mode to 2 and 10473 the floating profit mode to 3.
  Feed({"35=18156|10901=Y|16070=2|10473=3|12133=0.5|"});
  EXPECT_EQ(impl->Data().rates.CalcMode(), 2);
  EXPECT_EQ(impl->Data().floatingProfitMode.load(), 3);
  EXPECT_TRUE(AnyContains(LogLines(kTempLog), "\xbf\xc9\xd3\xc3"));  // the mode's text (GBK)
  // A refused 18012 asks for the bill instead.
  EXPECT_EQ(Feed({"35=18012|10901=N|"}), std::vector<std::string>{"13200"});
}

TEST_F(EngineDataTest, ShouldTakeTheLogonAnswersAccountSettings) {
  struct Case {
    const char* fields;
    int bank, floating;
    const char* connection;
  };
  const Case cases[] = {
      {"10083=1002|16003=c-1|10473=2|", 1, 2, "c-1"},
      {"10083=1009|", 1, 0, ""},
      {"10083=1003|16003=x|", 0, 0, "x"},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Rebuild();
    LogInAs(0);
    Feed({std::string("35=11050|10901=Y|11002=0|") + c.fields});
    EXPECT_EQ(impl->Data().bankOption.load(), c.bank);
    EXPECT_EQ(impl->Data().floatingProfitMode.load(), c.floating);
    EXPECT_EQ(impl->ConnectionId(), c.connection);
  }
  // Trade type 4: the refusal event, nothing stored, nothing asked.
  Rebuild();
  LogInAs(0);
  // Trade type 4 is refused: no query is sent, the bank option stays 0 and the engine's trade type
  // is not set to 4.
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=4|10001=12345678|10083=1002|"}), std::vector<std::string>{});
  EXPECT_EQ(impl->Data().bankOption.load(), 0);
  EXPECT_NE(impl->TradeType(), 4);
  // The refusal event is queued and reaches the SPI only on the following cycle.
  impl->RunCycle();  // events go out one a cycle
  ASSERT_FALSE(spi.eventTexts.empty());
  EXPECT_NE(spi.eventTexts.back().find("Vexmo"), std::string::npos);
}

TEST_F(EngineDataTest, ShouldMarkTheMonitoringCentreNoticeShownOnlyWhenTheServerSaysSo) {
  LogInAs(0);
  const std::string logon = "35=11050|10901=Y|11002=0|10478=1|";
  // 10478=1 in the logon answer makes the notice request 18109 the first message of the chain.
  EXPECT_EQ(FirstSent(logon), "18109");
  Feed({"35=18110|10901=N|10902=-1|"});
  EXPECT_FALSE(fs::exists(Data() / "CFMMC.dat"));
  EXPECT_EQ(FirstSent(logon), "18109");
  Feed({"35=18110|10901=Y|"});
  // Only an accepted answer writes the marker: today's date followed by 1, after which the next
  // logon goes straight to the contracts.
  EXPECT_EQ(ReadFile(Data() / "CFMMC.dat"), "202603091");
  EXPECT_EQ(FirstSent(logon), "13500");
  EXPECT_EQ(impl->CFMMCShown(), 1);
  // The next day the marker is old.
  clock.SetLocal({2026, 3, 10, 9, 0, 0, 0, 2});
  // A marker with yesterday's date counts as not shown, so 18109 is asked again.
  EXPECT_EQ(FirstSent(logon), "18109");
  EXPECT_EQ(impl->CFMMCShown(), 0);
}

TEST_F(EngineDataTest, ShouldWriteNoticesAndMarkTheRiskNoticeInTheSettings) {
  LogInAs(0);
  Feed({"35=18016|10901=Y|10029=2|", "35=18016|10209=<p>one|", "35=18016|10209=two</p>|"});
  EXPECT_EQ(Results(18016), (std::vector<int>{0, 0, 1}));
  // The notice lines are joined without separators and written as one HTML file, then handed once
  // to openFile.
  EXPECT_EQ(ReadFile(Data() / "notice.html"), "<p>onetwo</p>");
  EXPECT_EQ(opened, std::vector<std::string>{(Data() / "notice.html").string()});

  const std::string ini = dir.string() + "/config.ini";
  Feed({"35=18116|10901=Y|10029=2|10503=7|", "35=18116|10502=first|", "35=18116|10502=second|"});
  EXPECT_EQ(Results(18116), (std::vector<int>{0, 0, 1}));
  const fs::path log = fs::path(MakeUserPaths(dir.string() + "/", impl->FolderName()).log) / "notice.log";
  // Each risk notice line gets "\r\n"; id 7 from 10503 is written as key "12345678-7" with 0 and
  // the account's TradeRisk key is set to 1.
  EXPECT_EQ(ReadFile(log), "first\r\nsecond\r\n");
  EXPECT_EQ(platform::GetProfileString(ini, "GENERALTRADE", "12345678-7", ""), "0");
  EXPECT_EQ(platform::GetProfileString(ini, "GENERALTRADE", "12345678TradeRisk", ""), "1");

  // A notice already marked "0" leaves the risk key as the host left it.
  ASSERT_TRUE(platform::WriteProfileString(ini, "GENERALTRADE", "12345678TradeRisk", "0"));
  // An answer with no lines for an id already marked reports 1 and leaves the TradeRisk key as the
  // host set it.
  Feed({"35=18116|10901=Y|10029=0|10503=7|"});
  EXPECT_EQ(Results(18116).back(), 1);
  EXPECT_EQ(platform::GetProfileString(ini, "GENERALTRADE", "12345678TradeRisk", ""), "0");
  // An id that would break the settings file is not written as a key.
  Feed({"35=18116|10901=Y|10029=0|10503=a=b|"});
  EXPECT_EQ(platform::GetProfileString(ini, "GENERALTRADE", "12345678-a", "none"), "none");
  EXPECT_EQ(platform::GetProfileString(ini, "GENERALTRADE", "12345678TradeRisk", ""), "0");
}

TEST_F(EngineDataTest, ShouldAskForARefusedTradingCodeListAgainOnlyOnceAfterARelogin) {
  LoadContracts();
  // A refused code list after the first login sends nothing more.
  EXPECT_EQ(Feed({"35=12750|10901=N|10902=-1|"}), std::vector<std::string>{});  // first login: no
  EXPECT_EQ(Feed({"35=11050|10901=Y|11002=0|"}), std::vector<std::string>{"12700"});  // from the file
  // After a relogin the contracts come from the file, so the codes are asked again; one more
  // refusal asks once more, the next gives up.
  EXPECT_EQ(Feed({"35=12750|10901=N|10902=-1|"}), std::vector<std::string>{"12700"});
  EXPECT_EQ(Feed({"35=12750|10901=N|10902=-1|"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kx::engine::testing

namespace kx::engine::testing {
namespace {

// The exported operations over the stores, as a host calls them.
class ApiOnEngineTest : public EngineDataTest {
 protected:
  void SetUp() override {
    EngineDataTest::SetUp();
    // The stores are loaded before the API is bound, so each test starts with both contracts and
    // no trading codes.
    LoadContracts();
    CTradeUserImpl::BindApi(api, impl.get());
  }
  void TearDown() override {
    // The API is unbound before the engine is destroyed in the base teardown.
    CTradeUserImpl::BindApi(api, nullptr);
    EngineDataTest::TearDown();
  }
  CTradeUserApi api;
};

TEST_F(ApiOnEngineTest, ShouldAnswerContractQueriesByHostName) {
  char sugar[] = "SR2405", rebar[] = "rb2405", code[] = "SR405", unknown[] = "XX2405";
  EXPECT_EQ(api.GetContractNum(), 2);
  KXTD_Contract c{};
  api.GetContractInfo(0, &c);
  EXPECT_STREQ(c.m_szCode, "SR2405");
  KXTD_Contract untouched{};
  untouched.m_nUnit = 77;
  // Indices outside 0 to 1 leave the output untouched, so the 77 survives.
  api.GetContractInfo(2, &untouched);
  api.GetContractInfo(-1, &untouched);
  EXPECT_EQ(+untouched.m_nUnit, 77);
  EXPECT_EQ(api.GetConInfoByCon(sugar, &c), 1);
  EXPECT_STREQ(c.m_szCode, "SR2405");
  EXPECT_EQ(api.GetConInfoByCon(unknown, &c), 0);

  struct Case {
    char* name;
    int unit, exchange, market;
    double tick;
  };
  const Case cases[] = {{sugar, 10, 1, -1, 1.0}, {rebar, 10, 2, 9, 0.01}, {unknown, 0, -1, -1, 0.0},
                        {code, 10, 1, 8, 1.0}};  // an unmapped name is taken as the code
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(api.GetContractUnit(k.name), k.unit);
    EXPECT_EQ(api.GetExchNoByContract(k.name), k.exchange);
    EXPECT_DOUBLE_EQ(api.GetContractPriceMinUnit(k.name), k.tick);
    EXPECT_FLOAT_EQ(api.GetMinPrice(k.name), static_cast<float>(k.tick));
    EXPECT_EQ(api.GetMarketID(k.name), k.market);  // by exchange code only
  }

  char name[8];
  EXPECT_EQ(api.GetContractName(sugar, name, sizeof name), 1);
  EXPECT_STREQ(name, "sugar");
  EXPECT_EQ(api.GetContractName(rebar, name, 4), 1);
  // With a buffer of 4 the name is cut to three characters plus the terminator.
  EXPECT_STREQ(name, "reb");  // cut to the buffer
  EXPECT_EQ(api.GetContractName(unknown, name, sizeof name), 0);

  char shortName[] = "SR405", id[16] = "junk";
  api.GetContractID(shortName, id, sizeof id);
  EXPECT_STREQ(id, "SR2405");
  api.GetContractID(unknown, id, sizeof id);
  // An unknown contract empties the buffer instead of leaving "junk" in it.
  EXPECT_STREQ(id, "");

  char inPlace[16] = "SR405";
  api.GetKXContract(inPlace, sizeof inPlace);
  EXPECT_STREQ(inPlace, "SR2405");
  char small[5] = "SR40";
  api.GetKXContract(small, sizeof small);  // "SR40" is no code: unchanged, and never past the buffer
  EXPECT_STREQ(small, "SR40");

  double rate = 0;
  api.GetChangeCurrency(sugar, rate);
  // The rate for sugar is 1.0 even though no currency list was loaded.
  EXPECT_DOUBLE_EQ(rate, 1.0);
  EXPECT_EQ(api.IsOptionContract(sugar), 0);
  EXPECT_EQ(api.IsArbiContract(sugar), 0);
}

TEST_F(ApiOnEngineTest, ShouldTellForeignMarketsAndTradedMarkets) {
  struct Case {
    int market, isTrade, isWp;
  };
  const Case cases[] = {{8, 1, 1},  {9, 1, 1},  {3, 0, 0},   {47, 0, 0}, {6, 0, 1}, {61, 0, 1},
                        {10, 0, 0}, {-1, 0, 0}, {-2, 0, 0}};
  for (const Case& c : cases) {
    // IsTrade answers 1 only for 8 and 9, the 10413 values of the two loaded contracts;
    // IsWpByMarket also answers 1 for 6 and 61.
    EXPECT_EQ(api.IsTrade(c.market), c.isTrade) << c.market;
    EXPECT_EQ(api.IsWpByMarket(c.market), c.isWp) << c.market;
  }
  char sugar[] = "SR2405", unknown[] = "XX1";
  EXPECT_EQ(api.IsWpContract(sugar, -1), 1);  // any known contract
  EXPECT_EQ(api.IsWpContract(unknown, -1), 0);
  // An unknown contract counts when the given market is 6, matching IsWpByMarket(6).
  EXPECT_EQ(api.IsWpContract(unknown, 6), 1);
}

TEST_F(ApiOnEngineTest, ShouldHandOutTradingCodesRatesAndTheMaximumVolume) {
  Feed({"35=12750|10901=Y|10029=2|", "35=12750|10030=1|10040=80001|10145=Y|",
        "35=12750|10030=2|10040=90001|10145=Y|10036=3|",
        "35=18024|10901=Y|10029=1|", "35=18024|10222=1|10412=1|10282=rmb|10439=CNY|"});
  EXPECT_EQ(api.GetSharCodeNum(), 2);
  KXTD_Code k{};
  // Code indices start at 0: index 1 is the second record, 90001, and index 2 is out of range.
  EXPECT_EQ(api.GetSharCode(&k, 1), 0);
  EXPECT_STREQ(k.m_szCode, "90001");
  EXPECT_EQ(api.GetSharCode(&k, 2), -1);
  char sugar[] = "SR2405", rebar[] = "rb2405";
  ASSERT_NE(api.GetCodeByContract(sugar), nullptr);
  EXPECT_STREQ(api.GetCodeByContract(sugar), "80001");
  // Rebar's exchange 2 only has a code for hedge type 3, so the plain lookup finds nothing while
  // GetCodeByExNo(2, 3) does.
  EXPECT_EQ(api.GetCodeByContract(rebar), nullptr);  // exchange 2 has a hedge code only
  ASSERT_NE(api.GetCodeByExNo(2, 3), nullptr);
  EXPECT_STREQ(api.GetCodeByExNo(2, 3), "90001");

  KXTD_Rate r{};
  EXPECT_EQ(api.GetRate(&r, 1), 0);
  EXPECT_STREQ(r.m_szEnName, "CNY");
  // 1 finds the only rate record, which carries number 1 in 10222; 5 finds nothing.
  EXPECT_EQ(api.GetRate(&r, 5), -1);
  char en[9] = "junk";
  api.GetBZEnName(sugar, en);
  EXPECT_STREQ(en, "CNY");

  EXPECT_EQ(api.GetMargin(sugar, 1), nullptr);
  EXPECT_EQ(api.Req_17600(sugar, 1), 0);
  Feed({"35=17650|10901=Y|10035=SR405|10036=1|10161=0.07|10017=1|10162=0.08|10018=2|"});
  ASSERT_NE(api.GetMargin(sugar, 1), nullptr);
  // The margin answer was for hedge type 1 only, so hedge 3 has none.
  EXPECT_EQ(api.GetMargin(sugar, 3), nullptr);

  KXTD_MaxPos q{};
  std::snprintf(q.m_szContract, sizeof q.m_szContract, "SR2405");
  q.m_dPrice = 5600;
  EXPECT_EQ(api.Req_12500(&q), 0);
  EXPECT_EQ(api.Req_12500(nullptr), -1);
  // The answer carries no 10035, yet the stored result keeps SR2405 from the request.
  Feed({"35=12550|10901=Y|10038=1|10036=1|10141=4|"});
  KXTD_MaxPos got{};
  EXPECT_EQ(api.GetMaxPosInfo(&got, nullptr, 0), 0);
  EXPECT_EQ(+got.m_nMaxVol, 4);
  EXPECT_STREQ(got.m_szContract, "SR2405");
  EXPECT_EQ(api.GetMaxPosInfo(nullptr, nullptr, 0), -1);
}

}  // namespace
}  // namespace kx::engine::testing
