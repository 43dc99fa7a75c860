/*
 * Tests AccountEditor against a real configuration file in a temporary folder. Each edit is
 * checked both in the in-memory RelayConfig and on disk, either read key by key or reloaded as a
 * restart would. The cases cover the order of refusal checks, the account limit, modify and delete
 * with renumbering, and rekeying when the startup password changes. They also cover the
 * cipher-save switch, field lengths, refusals while the relay is busy, password warnings, options,
 * and a file that can't be written.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/IniFile.h"
#include "relay/config/AccountEditor.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"

using namespace kx::relay;
using kx::relay::test::TempDir;

namespace {

// Passes every field check, so each test changes one field at a time from it.
AccountDraft Draft(const std::string& account, const std::string& password = "pw") {
  AccountDraft d;
  d.address = "127.0.0.1";
  d.port = "18601";
  d.account = account;
  d.password = password;
  d.used = 1;
  d.broker = "0001";
  d.futuresType = 8001;
  d.remark = "r";
  return d;
}

class AccountEditorTest : public ::testing::Test {
 protected:
  // dir_ is declared before file_, so the folder exists by the time file_ is built from its path.
  AccountEditorTest() : file_(RelayConfigFile::InFolder(dir_.path())) {}
  std::string Ini(const std::string& s, const std::string& k) const {
    return platform::GetProfileString(file_.path(), s, k, "<none>");
  }
  // What a restart would see.
  RelayConfig Reload(const std::string& key) const {
    RelayConfig c;
    EXPECT_TRUE(file_.LoadSettings(&c).ok());
    EXPECT_TRUE(file_.LoadAccounts(key, &c).ok());
    return c;
  }
  TempDir dir_;
  RelayConfigFile file_;
  // Handed to every editor; tests read it after edits to see the in-memory list.
  RelayConfig cfg_;
};

TEST_F(AccountEditorTest, ShouldRefuseAnAddWithTheFirstFailingCheck) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  auto with = [](auto change) {
    AccountDraft d = Draft("1001");
    change(d);
    return d;
  };
  // Each case fails several checks at once, and only the first is reported. The order is server
  // chosen, then port an integer, then account non-empty, then client connected. So empty address,
  // bad port and empty account together give kChooseServer. "99999999999" does not fit an int and
  // counts as not an integer.
  struct Case { AccountDraft draft; bool clientIn; const char* want; } cases[] = {
      {with([](AccountDraft& d) { d.address = ""; d.port = "x"; d.account = ""; }), true, config_text::kChooseServer},
      {with([](AccountDraft& d) { d.port = ""; }), false, config_text::kChooseServer},
      {with([](AccountDraft& d) { d.port = "18a01"; d.account = ""; }), true, config_text::kPortNotInteger},
      {with([](AccountDraft& d) { d.port = "99999999999"; }), false, config_text::kPortNotInteger},
      {with([](AccountDraft& d) { d.account = "  "; }), true, config_text::kAccountEmpty},
      {Draft("1001"), true, config_text::kClientConnected},
  };
  for (const auto& c : cases) {
    ConfigResult r = ed.Add(c.draft, c.clientIn);
    EXPECT_EQ(r.code, kConfigRejected) << c.want;
    EXPECT_EQ(r.text, c.want);
  }
  // A refused add changes neither the list nor the disk, and never creates the file.
  EXPECT_TRUE(cfg_.accounts.empty());
  EXPECT_FALSE(std::filesystem::exists(file_.path()));
}

TEST_F(AccountEditorTest, ShouldAddUpToTenAccountsAndWriteThemAtOnce) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  for (int i = 0; i < kMaxAccounts; ++i) ASSERT_TRUE(ed.Add(Draft("a" + std::to_string(i)), false).ok()) << i;
  ConfigResult full = ed.CheckAdd(Draft("x"), true);
  EXPECT_EQ(full.text, config_text::kAccountLimit);  // checked before everything else
  EXPECT_EQ(ed.Add(Draft("x"), false).text, config_text::kAccountLimit);
  EXPECT_EQ(Ini("CTALOCAL", "AccountNum"), "10");
  EXPECT_EQ(Ini("CTAACCOUNT10", "Account"), "a9");
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "0");
  // With Ciphersave 0, no Cipher key is written at all.
  EXPECT_EQ(Ini("CTAACCOUNT01", "Cipher"), "<none>");  // passwords are not kept on disk
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts.size(), 10u);
}

TEST_F(AccountEditorTest, ShouldModifyTheSelectedAccountAndChangeThePasswordOnlyWhenTicked) {
  cfg_.cipherSave = true;
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  ASSERT_TRUE(ed.Add(Draft("1001", "old"), false).ok());
  // Both -1 and one past the end count as no selection.
  EXPECT_EQ(ed.Modify(-1, Draft("1001"), false).text, config_text::kNoAccountToModify);
  EXPECT_EQ(ed.Modify(1, Draft("1001"), false).text, config_text::kNoAccountToModify);
  EXPECT_EQ(ed.Modify(0, Draft("1001"), true).text, config_text::kClientConnected);

  AccountDraft d = Draft("1002", "new");
  d.remark = "changed";
  ConfigResult r = ed.Modify(0, d, false);
  EXPECT_EQ(r.code, kConfigOk);
  EXPECT_EQ(r.text, config_text::kModified);
  EXPECT_EQ(cfg_.accounts[0].account, "1002");
  // Without changePassword the old password is kept even though the draft carries a new one.
  EXPECT_EQ(cfg_.accounts[0].password, "old");
  d.changePassword = true;
  ASSERT_TRUE(ed.Modify(0, d, false).ok());
  RelayConfig back = Reload(kRelayBuiltInKey);
  EXPECT_EQ(back.accounts[0].password, "new");
  EXPECT_EQ(back.accounts[0].remark, "changed");
}

TEST_F(AccountEditorTest, ShouldModifyWhenTheListIsFull) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  for (int i = 0; i < kMaxAccounts; ++i) ASSERT_TRUE(ed.Add(Draft("a" + std::to_string(i)), false).ok());
  EXPECT_TRUE(ed.Modify(9, Draft("last"), false).ok());
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts[9].account, "last");
}

TEST_F(AccountEditorTest, ShouldRenumberTheRestOnDelete) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  for (const char* a : {"a", "b", "c"}) ASSERT_TRUE(ed.Add(Draft(a), false).ok());
  EXPECT_EQ(ed.Delete(-1, false).text, config_text::kNoAccountToDelete);
  EXPECT_EQ(ed.Delete(3, false).text, config_text::kNoAccountToDelete);
  EXPECT_EQ(ed.Delete(0, true).text, config_text::kClientConnected);
  ConfigResult r = ed.Delete(0, false);
  EXPECT_EQ(r.text, config_text::kDeleted);
  EXPECT_EQ(Ini("CTALOCAL", "AccountNum"), "2");
  EXPECT_EQ(Ini("CTAACCOUNT01", "Account"), "b");
  EXPECT_EQ(Ini("CTAACCOUNT02", "Account"), "c");
  // Deleting rewrites the numbering and removes the surplus last section rather than leaving it
  // behind.
  EXPECT_EQ(Ini("CTAACCOUNT03", "Account"), "<none>");  // the old last section is gone
  ASSERT_EQ(cfg_.accounts.size(), 2u);
  EXPECT_EQ(cfg_.accounts[0].account, "b");
}

TEST_F(AccountEditorTest, ShouldRekeyEveryPasswordWhenTheStartupPasswordChanges) {
  cfg_.cipherSave = true;
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  ASSERT_TRUE(ed.Add(Draft("a", "pa"), false).ok());
  ASSERT_TRUE(ed.Add(Draft("b", "pb"), false).ok());

  // With no startup password set, any non-empty old password is wrong. The new password and its
  // repeat are compared case-sensitively.
  struct Case { const char* old; const char* n1; const char* n2; const char* want; } refused[] = {
      {"x", "new", "new", config_text::kOldStartupWrong},
      {"", "new", "neW", config_text::kNewStartupMismatch},
  };
  for (const auto& c : refused) EXPECT_EQ(ed.SaveStartupPassword(c.old, c.n1, c.n2).text, c.want);

  ConfigResult r = ed.SaveStartupPassword("", "boot", "boot");
  EXPECT_EQ(r.text, config_text::kSaved);
  EXPECT_EQ(ed.key(), "boot");
  // The startup password is stored as its own cipher under CTALOCAL/Cipher.
  EXPECT_TRUE(StartupPasswordMatches(Ini("CTALOCAL", "Cipher"), "boot"));
  std::string plain;
  // Account passwords are re-enciphered with the new startup password as the key.
  ASSERT_TRUE(Decipher(Ini("CTAACCOUNT02", "Cipher"), "boot", &plain).ok());
  EXPECT_EQ(plain, "pb");

  // Once a password is set, an empty old password no longer passes.
  EXPECT_EQ(ed.SaveStartupPassword("", "x", "x").text, config_text::kOldStartupWrong);
  // Removing it goes back to the built-in key.
  ASSERT_TRUE(ed.SaveStartupPassword("boot", "", "").ok());
  EXPECT_EQ(Ini("CTALOCAL", "Cipher"), "");
  EXPECT_EQ(ed.key(), kRelayBuiltInKey);
  RelayConfig back = Reload(kRelayBuiltInKey);
  EXPECT_FALSE(back.hasStartupPassword());
  // After removal the passwords decipher again with the built-in key.
  EXPECT_EQ(back.accounts[0].password, "pa");
}

TEST_F(AccountEditorTest, ShouldStoreAndRemovePasswordsWithTheSaveSwitch) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  ASSERT_TRUE(ed.Add(Draft("a", "pa"), false).ok());
  EXPECT_EQ(Ini("CTAACCOUNT01", "Cipher"), "<none>");
  ASSERT_TRUE(ed.SetCipherSave(true).ok());
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "1");
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts[0].password, "pa");
  ASSERT_TRUE(ed.SetCipherSave(false).ok());
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "0");
  EXPECT_EQ(Ini("CTAACCOUNT01", "Cipher"), "<none>");
  // Turning the switch off drops the stored passwords from disk, so a reload has none.
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts[0].password, "");
}

TEST_F(AccountEditorTest, ShouldNotLetRepeatedLinesComeBack) {
  // Holds a repeated Cipher key and a repeated CTAACCOUNT02 section. Rewriting the file must drop
  // every copy, so neither the ghost account nor the second cipher comes back.
  dir_.Put("CTAinfo.ini", "[CTALOCAL]\r\nAccountNum=2\r\nCiphersave=1\r\n"
                          "[CTAACCOUNT01]\r\nAccount=a\r\nCipher=" + EncipherWithStart("pa", kRelayBuiltInKey, 1) +
                          "\r\nCipher=" + EncipherWithStart("old", kRelayBuiltInKey, 2) + "\r\n"
                          "[CTAACCOUNT02]\r\nAccount=b\r\n[CTAACCOUNT02]\r\nAccount=ghost\r\n");
  cfg_ = Reload(kRelayBuiltInKey);
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  ASSERT_TRUE(ed.Delete(1, false).ok());
  ASSERT_TRUE(ed.SetCipherSave(false).ok());
  EXPECT_EQ(Ini("CTAACCOUNT02", "Account"), "<none>");
  EXPECT_EQ(Ini("CTAACCOUNT01", "Cipher"), "<none>");
  RelayConfig back = Reload(kRelayBuiltInKey);
  ASSERT_EQ(back.accounts.size(), 1u);
  EXPECT_EQ(back.accounts[0].password, "");
}

TEST_F(AccountEditorTest, ShouldRefuseFieldsLongerThanTheirColumnsInsteadOfCuttingThem) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  // Exactly kAddressMax long, which is the largest address accepted.
  const std::string host(kAddressMax, 'h');
  auto with = [](auto change) {
    AccountDraft d = Draft("1001");
    change(d);
    return d;
  };
  // One field over its limit in each case. The address length is reported ahead of the bad port
  // "p", and a long remark is reported ahead of the connected client.
  struct Case { AccountDraft draft; bool clientIn; const char* want; } refused[] = {
      {with([&](AccountDraft& d) { d.address = host + ".x"; }), false, config_text::kAddressTooLong},
      {with([&](AccountDraft& d) { d.address = host + "x"; d.port = "p"; }), false, config_text::kAddressTooLong},
      {with([](AccountDraft& d) { d.account = std::string(kAccountMax + 1, '1'); }), false, config_text::kAccountTooLong},
      {with([](AccountDraft& d) { d.password = std::string(kPasswordMax + 1, 'p'); }), false, config_text::kPasswordTooLong},
      {with([](AccountDraft& d) { d.broker = std::string(kBrokerMax + 1, '0'); }), false, config_text::kBrokerTooLong},
      // Field checks come before the relay's state, as the other field checks do.
      {with([](AccountDraft& d) { d.remark = std::string(kRemarkMax + 1, 'r'); }), true, config_text::kRemarkTooLong},
  };
  for (const auto& c : refused) {
    ConfigResult r = ed.Add(c.draft, c.clientIn);
    EXPECT_EQ(r.code, kConfigRejected) << c.want;
    EXPECT_EQ(r.text, c.want);
  }
  EXPECT_FALSE(std::filesystem::exists(file_.path()));

  // Exactly full fields are kept whole, blanks around the host name do not count.
  AccountDraft full = with([&](AccountDraft& d) {
    d.address = " " + host + " ";
    d.account = std::string(kAccountMax, '1');
    d.password = std::string(kPasswordMax, 'p');
    d.broker = std::string(kBrokerMax, '0');
    d.remark = std::string(kRemarkMax, 'r');
  });
  ASSERT_TRUE(ed.Add(full, false).ok());
  // Saving is switched on so the password reaches the file and the reload can compare it.
  ASSERT_TRUE(ed.SetCipherSave(true).ok());
  RelayConfig back = Reload(kRelayBuiltInKey);
  ASSERT_EQ(back.accounts.size(), 1u);
  EXPECT_EQ(back.accounts[0].address, host);
  EXPECT_EQ(back.accounts[0].password, full.password);
  EXPECT_EQ(back.accounts[0].remark, full.remark);

  // Modify looks at the typed password only when it is to be taken.
  AccountDraft longPw = Draft("1001", std::string(kPasswordMax + 1, 'p'));
  EXPECT_TRUE(ed.Modify(0, longPw, false).ok());
  longPw.changePassword = true;
  EXPECT_EQ(ed.Modify(0, longPw, false).text, config_text::kPasswordTooLong);
  // The refused change left the stored password as it was.
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts[0].password, full.password);
}

// The running relay's state as the editor sees it, set by the test.
struct FakeActivity : RelayActivitySource {
  RelayActivity now;
  RelayActivity Activity() const override { return now; }
};

TEST_F(AccountEditorTest, ShouldRefuseAccountEditsWhileAClientIsInOrLinksAreClosing) {
  FakeActivity relay;
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  ed.SetActivitySource(&relay);
  ASSERT_TRUE(ed.Add(Draft("a")).ok());
  ASSERT_TRUE(ed.Add(Draft("b")).ok());
  const std::string before = dir_.Get("CTAinfo.ini");

  // Either flag refuses an edit, and a connected client is reported ahead of closing links. The
  // clientIn argument counts as connected even when the source says no client is in.
  struct Case { RelayActivity state; bool argument; const char* want; } busy[] = {
      {{true, false}, false, config_text::kClientConnected},
      {{false, true}, false, config_text::kLinksClosing},
      {{true, true}, false, config_text::kClientConnected},
      {{false, true}, true, config_text::kClientConnected},
  };
  for (const auto& c : busy) {
    relay.now = c.state;
    EXPECT_EQ(ed.Add(Draft("c"), c.argument).text, c.want);
    EXPECT_EQ(ed.Modify(0, Draft("z"), c.argument).text, c.want);
    EXPECT_EQ(ed.Delete(0, c.argument).text, c.want);
    EXPECT_EQ(ed.CheckDelete(1, c.argument).text, c.want);
  }
  // Refused edits leave the file byte for byte as it was.
  EXPECT_EQ(dir_.Get("CTAinfo.ini"), before);
  ASSERT_EQ(cfg_.accounts.size(), 2u);
  EXPECT_EQ(cfg_.accounts[0].account, "a");

  // A missing selection is still told first, and once the links are down edits go through.
  relay.now = {false, true};
  // Selection is checked before the relay's state.
  EXPECT_EQ(ed.Delete(-1).text, config_text::kNoAccountToDelete);
  EXPECT_EQ(ed.Modify(-1, Draft("z")).text, config_text::kNoAccountToModify);
  // {} means no client and no links closing.
  relay.now = {};
  EXPECT_EQ(ed.Modify(0, Draft("z")).text, config_text::kModified);
  EXPECT_EQ(ed.Delete(1).text, config_text::kDeleted);
  EXPECT_EQ(Reload(kRelayBuiltInKey).accounts.size(), 1u);
}

TEST_F(AccountEditorTest, ShouldWarnWhileNoStartupPasswordGuardsTheRelay) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  // No startup password and no saved passwords.
  EXPECT_STREQ(ed.passwordWarning(), config_text::kNoStartupPassword);
  ASSERT_TRUE(ed.SetCipherSave(true).ok());
  // Passwords are now saved under the built-in key, which gets a stronger warning.
  EXPECT_STREQ(ed.passwordWarning(), config_text::kBuiltInKeyPasswords);
  ASSERT_TRUE(ed.SaveStartupPassword("", "boot", "boot").ok());
  EXPECT_STREQ(ed.passwordWarning(), "");
  ASSERT_TRUE(ed.SaveStartupPassword("boot", "", "").ok());  // emptied again
  EXPECT_STREQ(ed.passwordWarning(), config_text::kBuiltInKeyPasswords);
  ASSERT_TRUE(ed.SetCipherSave(false).ok());
  EXPECT_STREQ(ed.passwordWarning(), config_text::kNoStartupPassword);

  // What a relay starting from the shipped file is told.
  RelayConfig sample;
  // The shipped sample loads with an empty key.
  ASSERT_TRUE(LoadRelayConfig(KX_RELAY_CONFIG_SAMPLE_DIR, "", &sample).ok());
  EXPECT_STREQ(PasswordWarning(sample), config_text::kBuiltInKeyPasswords);
}

TEST_F(AccountEditorTest, ShouldUpdateOrAddOptions) {
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  // Keys match case-insensitively. The second store replaces the first's values but keeps the
  // first key's spelling.
  ASSERT_TRUE(ed.StoreOption({"IF2401", {"1", "0", "2", "3"}}).ok());
  ASSERT_TRUE(ed.StoreOption({"if2401", {"9", "8", "7", "6"}}).ok());
  // Overlong fields are cut rather than refused. As the expected record shows, the key becomes 12
  // characters, the first value 2 and the third 10.
  ASSERT_TRUE(ed.StoreOption({"TOOLONGOPTIONKEY", {"123", "", "12345678901", ""}}).ok());
  // A comma inside a value is refused.
  EXPECT_EQ(ed.StoreOption({"K", {"a,b", "", "", ""}}).code, kConfigRejected);
  ASSERT_EQ(cfg_.options.size(), 2u);
  EXPECT_EQ(cfg_.options[0], (OptionRecord{"IF2401", {"9", "8", "7", "6"}}));
  EXPECT_EQ(cfg_.options[1], (OptionRecord{"TOOLONGOPTIO", {"12", "", "1234567890", ""}}));
  EXPECT_EQ(Reload(kRelayBuiltInKey).options, cfg_.options);
}

TEST_F(AccountEditorTest, ShouldKeepTheListWhenTheFileCannotBeWritten) {
  // A folder in the file's place makes every write fail.
  std::filesystem::create_directory(file_.path());  // a folder where the file should be
  AccountEditor ed(file_, cfg_, kRelayBuiltInKey);
  EXPECT_EQ(ed.Add(Draft("a"), false).code, kConfigWriteFailed);
  // A failed write leaves the in-memory list, the key and the startup password as they were.
  EXPECT_TRUE(cfg_.accounts.empty());
  EXPECT_EQ(ed.SaveStartupPassword("", "n", "n").code, kConfigWriteFailed);
  EXPECT_EQ(ed.key(), kRelayBuiltInKey);
  EXPECT_FALSE(cfg_.hasStartupPassword());
}

}  // namespace
