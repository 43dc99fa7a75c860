/*
 * Tests reading and writing the relay's CTAinfo.ini profile. A RelayConfigFile is made for a
 * folder and an optional account migration, and it loads the general settings and the accounts in
 * two calls; LoadAccounts deciphers the account passwords with the key it is given.
 * LoadRelayConfig and SaveRelayConfig do the whole round trip. Texts are handled as GBK, broken
 * values fall back or warn instead of failing, and saving refuses texts that would break the
 * profile's structure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfig.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"

using namespace kx::relay;
using kx::relay::test::TempDir;

namespace {

// Each test gets a fresh temporary folder; PutIni converts UTF-8 literals to GBK before writing
// them.
class RelayConfigTest : public ::testing::Test {
 protected:
  RelayConfigFile File(AccountMigration m = {}) const { return RelayConfigFile::InFolder(dir_.path(), m); }
  void PutIni(const std::string& utf8) const { dir_.Put("CTAinfo.ini", platform::Utf8ToGbk(utf8)); }
  // Loads settings first and accounts second into one RelayConfig, with the same migration for
  // both calls, and expects both to succeed.
  RelayConfig LoadAll(const std::string& key, AccountMigration m = {}) const {
    RelayConfig c;
    EXPECT_TRUE(File(m).LoadSettings(&c).ok());
    EXPECT_TRUE(File(m).LoadAccounts(key, &c).ok());
    return c;
  }
  TempDir dir_;
};

TEST_F(RelayConfigTest, ShouldReadAHandWrittenFileAsDocumented) {
  // Key case varies (Accountnum, marketname2) and the second market has no code, so lookups ignore
  // case and an absent key gives an empty text.
  PutIni("[CTALOCAL]\r\nPort=9100\r\nAccountnum=2\r\nCipher=\r\nCiphersave=1\r\nServerList=3\r\n"
         "[MARKETCODE]\r\nMarketCodeNum=2\r\nMarketName1=上海期货\r\nMarketCode1=SHFE\r\nmarketname2=大连\r\n"
         "[CTAOPTION]\r\nIF2401=1,0,2.5,abc\r\nRB=short\r\n"
         "[CTAACCOUNT01]\r\nAddress=127.0.0.1\r\nPort=18601\r\nAccount=1001\r\nCipher=" +
         EncipherWithStart("pw1", kRelayBuiltInKey, 9) +
         "\r\nUsed=1\r\nBroker=0001\r\nFuturestype=8001\r\nBzxx=备注一\r\n"
         "[CTAACCOUNT02]\r\nAddress=10.0.0.2\r\nAccount=1002\r\n");
  // Account 2 has no Port, Cipher, Used, Broker or Futurestype, so it takes kDefaultTradePort, an
  // empty password and zeros.
  RelayConfig c = LoadAll(kRelayBuiltInKey);
  EXPECT_EQ(c.port, 9100);
  EXPECT_TRUE(c.cipherSave);
  EXPECT_FALSE(c.hasStartupPassword());
  EXPECT_EQ(c.serverList, 3);
  ASSERT_EQ(c.markets.size(), 2u);
  EXPECT_EQ(c.markets[0], (MarketCode{platform::Utf8ToGbk("上海期货"), "SHFE"}));
  EXPECT_EQ(c.markets[1], (MarketCode{platform::Utf8ToGbk("大连"), ""}));
  ASSERT_EQ(c.options.size(), 2u);
  EXPECT_EQ(c.options[0], (OptionRecord{"IF2401", {"1", "0", "2.5", "abc"}}));
  EXPECT_EQ(c.options[1], (OptionRecord{"RB", {"sh", "", "", ""}}));  // first value holds 2 bytes
  ASSERT_EQ(c.accounts.size(), 2u);
  // pw1 was stored enciphered under kRelayBuiltInKey and comes back as plain text.
  AccountConfig a1{"127.0.0.1", 18601, "1001", "pw1", 1, "0001", 8001, platform::Utf8ToGbk("备注一")};
  EXPECT_EQ(c.accounts[0], a1);
  AccountConfig a2{"10.0.0.2", kDefaultTradePort, "1002", "", 0, "", 0, ""};
  EXPECT_EQ(c.accounts[1], a2);
}

TEST_F(RelayConfigTest, ShouldUseDefaultsWithoutAFile) {
  RelayConfig c;
  // A missing file is not an error: it gives code kConfigOk with the text missing, and defaults
  // everywhere.
  ConfigResult r = File().LoadSettings(&c);
  EXPECT_EQ(r.code, kConfigOk);
  EXPECT_EQ(r.text, "missing");
  EXPECT_TRUE(File().LoadAccounts(kRelayBuiltInKey, &c).ok());
  EXPECT_EQ(c.port, kDefaultListenPort);
  EXPECT_TRUE(c.accounts.empty());
  EXPECT_FALSE(c.cipherSave);
  EXPECT_TRUE(c.warnings.empty());
}

TEST_F(RelayConfigTest, ShouldReportAnUnreadableFile) {
  // A folder under the file's name makes the path exist but unreadable, and both loads report that
  // as kConfigUnreadable.
  std::filesystem::create_directory(dir_.File("CTAinfo.ini"));
  RelayConfig c;
  EXPECT_EQ(File().LoadSettings(&c).code, kConfigUnreadable);
  EXPECT_EQ(File().LoadAccounts(kRelayBuiltInKey, &c).code, kConfigUnreadable);
}

TEST_F(RelayConfigTest, ShouldLoadOnlyTheFirstTenAccounts) {
  std::string ini = "[CTALOCAL]\r\nAccountNum=12\r\n";
  // AccountSectionName counts from zero, so index 0 names CTAACCOUNT01; of the 12 accounts asked
  // for, only ten are loaded and the excess warns.
  for (int i = 1; i <= 12; ++i) ini += "[" + AccountSectionName(static_cast<size_t>(i - 1)) + "]\r\nAccount=a" + std::to_string(i) + "\r\n";
  PutIni(ini);
  RelayConfig c = LoadAll(kRelayBuiltInKey);
  ASSERT_EQ(c.accounts.size(), 10u);
  EXPECT_EQ(c.accounts[9].account, "a10");
  EXPECT_FALSE(c.warnings.empty());
}

TEST_F(RelayConfigTest, ShouldSurviveBrokenValues) {
  struct Case { std::string ini; size_t accounts; int port; bool warns; } cases[] = {
      {"[CTALOCAL]\r\nAccountNum=-3\r\n", 0, kDefaultListenPort, false},
      // Integers by the profile rule (leading digits), with a warning, never a silent default.
      {"[CTALOCAL]\r\nAccountNum=x\r\nPort=abc\r\n", 0, 0, true},
      {"[CTALOCAL]\r\nPort=18601 ;x\r\n", 0, 18601, true},
      {"[CTALOCAL]\r\nAccountNum=99999999999\r\n", 0, kDefaultListenPort, true},
      {"[CTALOCAL]\r\nAccountNum=2\r\nPort=70000\r\n[CTAACCOUNT01]\r\nAccount=a\r\n", 2, 70000, true},
      {"[CTALOCAL]\r\nAccountNum=1\r\nCiphersave=1\r\n[CTAACCOUNT01]\r\nCipher=zz\r\nAccount=" , 1, kDefaultListenPort, true},
      {"[CTALOCAL\r\nAccountNum=1\r\n", 0, kDefaultListenPort, false},
      {std::string("\xff\xfe\x00\x01\r\n[CTALOCAL]\r\nPort=1\r\n", 26), 0, 1, false},
      {"[MARKETCODE]\r\nMarketCodeNum=2000000000\r\n", 0, kDefaultListenPort, true},
  };
  // A negative account count is quietly zero, while garbage numbers, trailing text and
  // undecipherable passwords warn. Port 70000 is kept as read, and AccountNum=2 with a single
  // section still yields two accounts.
  for (const auto& c : cases) {
    dir_.Put("CTAinfo.ini", c.ini);
    RelayConfig cfg;
    ASSERT_TRUE(File().LoadSettings(&cfg).ok()) << c.ini;
    ASSERT_TRUE(File().LoadAccounts(kRelayBuiltInKey, &cfg).ok()) << c.ini;
    EXPECT_EQ(cfg.accounts.size(), c.accounts) << c.ini;
    EXPECT_EQ(cfg.port, c.port) << c.ini;
    EXPECT_EQ(!cfg.warnings.empty(), c.warns) << c.ini;
    // However large MarketCodeNum is, at most 1000 markets are read.
    EXPECT_LE(cfg.markets.size(), 1000u);
  }
}

TEST_F(RelayConfigTest, ShouldCutOverLongTextsOnCharacterBoundaries) {
  std::string remark;
  // Thirty two-byte GBK characters, so the 40-byte cut expected below ends on a character
  // boundary.
  for (int i = 0; i < 30; ++i) remark += "\xb1\xb8";  // 60 bytes of GBK
  dir_.Put("CTAinfo.ini", "[CTALOCAL]\r\nAccountNum=1\r\n[CTAACCOUNT01]\r\nAccount=ABCDEFGHIJKLMNOP\r\nBroker=12345678901234\r\nBzxx=" +
                              remark + "\r\n");
  RelayConfig c = LoadAll(kRelayBuiltInKey);
  ASSERT_EQ(c.accounts.size(), 1u);
  // Account is cut to 12 bytes, broker to 10 and remark to 40, each with its own warning, three in
  // all.
  EXPECT_EQ(c.accounts[0].account, "ABCDEFGHIJKL");
  EXPECT_EQ(c.accounts[0].broker, "1234567890");
  EXPECT_EQ(c.accounts[0].remark, remark.substr(0, 40));
  EXPECT_EQ(c.warnings.size(), 3u);
}

TEST_F(RelayConfigTest, ShouldRoundTripEverythingItWrites) {
  RelayConfig c;
  c.port = 8600;
  c.startupCipher = StoredStartupCipher("boot");
  c.cipherSave = true;
  c.serverList = 2;
  c.markets = {{platform::Utf8ToGbk("郑州"), "CZCE"}, {"X", "Y"}};
  c.options = {{"IF2401", {"1", "0", "2", "3"}}, {"RB", {"", "", "", ""}}};
  for (int i = 0; i < 10; ++i)
    c.accounts.push_back({"127.0.0." + std::to_string(i + 1), 18600 + i, "acc" + std::to_string(i), "p" + std::to_string(i),
                          i % 2, "b" + std::to_string(i), 8000 + i, platform::Utf8ToGbk("备注") + std::to_string(i)});
  // An existing file with a comment and a foreign section, which saving must leave in place.
  dir_.Put("CTAinfo.ini", "; kept comment\r\n[Other]\r\nx=1\r\n");
  // The startup password boot also serves as the key for the account passwords.
  ASSERT_TRUE(SaveRelayConfig(dir_.path(), c, "boot").ok());
  RelayConfig back;
  ASSERT_TRUE(LoadRelayConfig(dir_.path(), "boot", &back).ok());
  EXPECT_EQ(back.port, c.port);
  EXPECT_EQ(back.startupCipher, c.startupCipher);
  EXPECT_EQ(back.cipherSave, c.cipherSave);
  EXPECT_EQ(back.serverList, c.serverList);
  EXPECT_EQ(back.markets, c.markets);
  EXPECT_EQ(back.options, c.options);
  EXPECT_EQ(back.accounts, c.accounts);
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(platform::GetProfileString(dir_.File("CTAinfo.ini"), "Other", "x", ""), "1");
  EXPECT_EQ(dir_.Get("CTAinfo.ini").rfind("; kept comment\r\n", 0), 0u);
  // Loading with a key other than the startup password fails with kPasswordWrong.
  EXPECT_EQ(LoadRelayConfig(dir_.path(), "wrong", &back).text, config_text::kPasswordWrong);
}

TEST_F(RelayConfigTest, ShouldForgetPasswordsWhenTheyAreNotSaved) {
  RelayConfig c;
  c.cipherSave = false;
  c.accounts.push_back({"127.0.0.1", 18601, "a", "secret", 1, "0001", 1, ""});
  ASSERT_TRUE(SaveRelayConfig(dir_.path(), c, kRelayBuiltInKey).ok());
  // With cipherSave off no Cipher key is written at all, so the default none comes back.
  EXPECT_EQ(platform::GetProfileString(dir_.File("CTAinfo.ini"), "CTAACCOUNT01", "Cipher", "none"), "none");
  RelayConfig back;
  ASSERT_TRUE(LoadRelayConfig(dir_.path(), "", &back).ok());
  ASSERT_EQ(back.accounts.size(), 1u);
  EXPECT_EQ(back.accounts[0].password, "");
}

TEST_F(RelayConfigTest, ShouldStoreAccountPasswordsUnderTheKey) {
  RelayConfig c;
  c.cipherSave = true;
  c.accounts.push_back({"127.0.0.1", 18601, "a", "secret", 1, "0001", 1, ""});
  // Save with the key boot enciphers the account password under boot, so Decipher with that key
  // recovers it.
  ASSERT_TRUE(File().Save(c, "boot").ok());
  std::string stored = platform::GetProfileString(dir_.File("CTAinfo.ini"), "CTAACCOUNT01", "Cipher", "");
  std::string plain;
  ASSERT_TRUE(Decipher(stored, "boot", &plain).ok());
  EXPECT_EQ(plain, "secret");
  // The wrong key gives no password rather than garbage or a crash.
  RelayConfig other;
  ASSERT_TRUE(File().LoadSettings(&other).ok());
  // LoadAccounts with another key still succeeds; only the password differs.
  ASSERT_TRUE(File().LoadAccounts("wrong-key-that-breaks", &other).ok());
  EXPECT_NE(other.accounts[0].password, "secret");
}

TEST_F(RelayConfigTest, ShouldMoveAccountsOfTheBuiltInServerAndWriteThemBack) {
  PutIni("[CTALOCAL]\r\nAccountNum=3\r\n"
         "[CTAACCOUNT01]\r\nAddress=192.0.2.7\r\nPort=18200\r\nBroker=0001\r\n"
         "[CTAACCOUNT02]\r\nAddress=192.0.2.7\r\nPort=18200\r\nBroker=9000\r\n"
         "[CTAACCOUNT03]\r\nAddress=192.0.2.8\r\nPort=18200\r\nBroker=0001\r\n");
  AccountMigration m;
  m.address = "192.0.2.7";
  // Only accounts at m.address move. The first goes from port 18200 to 18201 and its broker from
  // 0001 to 9000; the second already had broker 9000 and keeps its port; the third, at another
  // address, is untouched.
  RelayConfig c = LoadAll(kRelayBuiltInKey, m);
  struct Want { int port; const char* broker; } want[] = {{18201, "9000"}, {18200, "9000"}, {18200, "0001"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.accounts[i].port, want[i].port) << i;
    EXPECT_EQ(c.accounts[i].broker, want[i].broker) << i;
    // The moved values are also written back into the file, checked section by section.
    EXPECT_EQ(platform::GetProfileInt(dir_.File("CTAinfo.ini"), AccountSectionName(i), "Port", 0), want[i].port);
  }
  // Switched off (the default): nothing moves.
  PutIni("[CTALOCAL]\r\nAccountNum=1\r\n[CTAACCOUNT01]\r\nAddress=192.0.2.7\r\nPort=18200\r\n");
  EXPECT_EQ(LoadAll(kRelayBuiltInKey).accounts[0].port, 18200);
}

TEST_F(RelayConfigTest, ShouldRefuseToStoreTextsThatWouldBreakTheFile) {
  RelayConfig c;
  // The CR LF inside the address would start a new section if it were written.
  c.accounts.push_back({"127.0.0.1\r\n[CTALOCAL]", 1, "a", "", 0, "", 0, ""});
  EXPECT_EQ(File().Save(c, kRelayBuiltInKey).code, kConfigRejected);
  EXPECT_EQ(File().WriteAccount(c, 0, kRelayBuiltInKey).code, kConfigRejected);
  EXPECT_EQ(File().WriteAccount(c, 5, kRelayBuiltInKey).code, kConfigRejected);
  // A comma inside a value would shift the four comma-separated option values, and a key starting
  // with = would break the key=value line.
  EXPECT_EQ(File().WriteOption({"K", {"a,b", "", "", ""}}).code, kConfigRejected);
  EXPECT_EQ(File().WriteOption({"=K", {"", "", "", ""}}).code, kConfigRejected);
  // Nothing refused reaches the disk: the file is never created.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("CTAinfo.ini")));
}

TEST(RelayConfigNamesTest, ShouldNameSectionsAndUsedFlagsAsTheFileAndGridDo) {
  EXPECT_EQ(AccountSectionName(0), "CTAACCOUNT01");
  EXPECT_EQ(AccountSectionName(9), "CTAACCOUNT10");
  // Only 1 counts as yes, and 2 reads as no.
  EXPECT_STREQ(UsedText(1), config_text::kYes);
  EXPECT_STREQ(UsedText(0), config_text::kNo);
  EXPECT_STREQ(UsedText(2), config_text::kNo);
  // ParseOption keeps four comma-separated values, dropping a fifth and padding missing ones with
  // empty texts; FormatOption writes them back with three commas.
  EXPECT_EQ(FormatOption(ParseOption("K", "a,b,c,d,e")), "a,b,c,d");
  EXPECT_EQ(FormatOption(ParseOption("K", "a")), "a,,,");
}

TEST_F(RelayConfigTest, ShouldLoadTheShippedSample) {
  RelayConfig c;
  // The shipped sample loads with an empty key and no warnings; its three demo accounts use
  // consecutive ports from 18601 and passwords of six repeated digits.
  ASSERT_TRUE(LoadRelayConfig(KX_RELAY_CONFIG_SAMPLE_DIR, "", &c).ok());
  EXPECT_EQ(c.port, 8507);
  EXPECT_TRUE(c.warnings.empty());
  ASSERT_EQ(c.accounts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.accounts[i].address, "127.0.0.1");
    EXPECT_EQ(c.accounts[i].port, 18601 + static_cast<int>(i));
    EXPECT_EQ(c.accounts[i].account, "demo0" + std::to_string(i + 1));
    EXPECT_EQ(c.accounts[i].password, std::string(6, static_cast<char>('1' + i)));
    EXPECT_GE(c.accounts[i].futuresType, 1);
  }
}

}  // namespace
