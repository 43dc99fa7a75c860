/*
 * Tests the password cipher and the startup password gate built on it. EncipherWithStart writes a
 * start byte and then one byte for each plain byte, all as lowercase hex. Encipher picks the start
 * byte itself, and Decipher reverses either function. StoredStartupCipher and
 * StartupPasswordMatches keep and check the startup password. StartupPasswordCheck counts entries
 * and decides between retry, accept and exit, RunStartupGate drives a check from an input source
 * and a message sink, and TTomEncryption wraps the cipher as a component.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "relay/config/PasswordCipher.h"
#include "relay/config/StartupPassword.h"
#include "relay/config/RelayConfigTexts.h"

using namespace kx::relay;

TEST(PasswordCipherTest, ShouldEncipherKnownVectors) {
  // Expected texts worked out by hand from the cipher's definition.
  struct Case { const char* plain; const char* key; uint8_t start; const char* want; } cases[] = {
      {"123456", "530174", 0x41, "41474a4db0d23d"},
      {"abc", "530174", 0x00, "005485d8"},
      {"secret", "secret", 0xff, "ff000000000000"},
      {"\xc3\xdc\xc2\xeb", "k", 0x10, "10b8feaafd"},  // GBK bytes go through as bytes
      {"", "530174", 0x41, ""},
  };
  // The cases include an empty plain text, which gives an empty cipher text without even the start
  // byte, and a key equal to the plain text, which gives zero bytes after the start byte.
  for (const auto& c : cases) {
    EXPECT_EQ(EncipherWithStart(c.plain, c.key, c.start), c.want) << c.plain;
    std::string back;
    // Decipher reports success through its result and writes the plain text through the pointer.
    ASSERT_TRUE(Decipher(c.want, c.key, &back).ok()) << c.want;
    EXPECT_EQ(back, c.plain);
  }
}

TEST(PasswordCipherTest, ShouldRoundTripEveryStartByteAndUseTheDefaultKeyForAnEmptyOne) {
  const std::string plain = "Pa55\xb2\xe2\xca\xd4~";
  // All 256 start bytes must round-trip the same mixed ASCII and GBK text, so no start value loses
  // information.
  for (int s = 0; s < 256; ++s) {
    std::string back;
    ASSERT_TRUE(Decipher(EncipherWithStart(plain, "530174", static_cast<uint8_t>(s)), "530174", &back).ok());
    EXPECT_EQ(back, plain) << s;
  }
  // An empty key behaves exactly as kTomDefaultKey; both sides use start byte 7, so the outputs
  // can be compared.
  EXPECT_EQ(EncipherWithStart(plain, "", 7), EncipherWithStart(plain, kTomDefaultKey, 7));
}

TEST(PasswordCipherTest, ShouldGiveDifferentTextsForTheSamePassword) {
  std::set<std::string> seen;
  // Encipher chooses its own start byte, yet every text it gives must still decipher to the same
  // password.
  for (int i = 0; i < 16; ++i) {
    std::string t = Encipher("111111", "530174");
    std::string back;
    ASSERT_TRUE(Decipher(t, "530174", &back).ok());
    EXPECT_EQ(back, "111111");
    seen.insert(t);
  }
  // More than one distinct text among the 16 is required, while a repeated text is allowed.
  EXPECT_GT(seen.size(), 1u);
}

TEST(PasswordCipherTest, ShouldRejectTextsThatAreNotCipherText) {
  struct Case { const char* text; bool ok; const char* plain; } cases[] = {
      {"", true, ""},
      {"4", true, ""},                 // no complete pair
      {"41", true, ""},                // start byte only
      {"41474A4DB0D23D", true, "123456"},  // uppercase digits
      {"41474a4db0d23d7", true, "123456"},  // trailing odd digit ignored
      {"zz474a", false, ""},
      {"4147g4", false, ""},
      {"41 47", false, ""},
      {"ff35", false, ""},             // deciphers to a NUL byte
      {"00ca", false, ""},             // a byte the forward step never makes
  };
  // Decipher reads only whole hex pairs: an odd trailing digit is dropped, and fewer than two
  // pairs give an empty plain text with success.
  for (const auto& c : cases) {
    // plain starts as junk, so each case also shows that Decipher overwrites it, clearing it to
    // empty on failure.
    std::string plain = "junk";
    EXPECT_EQ(Decipher(c.text, "530174", &plain).ok(), c.ok) << c.text;
    EXPECT_EQ(plain, c.plain) << c.text;
  }
}

TEST(PasswordCipherTest, ShouldRunAsTheWindowComponent) {
  TTomEncryption t;
  t.Input = "abc";
  t.Key = "530174";
  t.action = TTomEncryption::kEncipher;
  ASSERT_TRUE(t.Execute());
  // Output is fed back as Input with the action switched, to check that the component round-trips
  // like the free functions.
  t.Input = t.Output;
  t.action = TTomEncryption::kDecipher;
  ASSERT_TRUE(t.Execute());
  EXPECT_EQ(t.Output, "abc");
  t.Input = "nothex";
  // On text that is not hex, Execute returns false and leaves Output empty.
  EXPECT_FALSE(t.Execute());
  EXPECT_EQ(t.Output, "");
}

TEST(StartupPasswordTest, ShouldAcceptOnlyThePasswordThatDeciphersItsOwnText) {
  // Matching must be exact: a prefix, an extension or an empty entry all fail against the stored
  // form of s3cret.
  const std::string stored = StoredStartupCipher("s3cret");
  struct Case { const char* stored; const char* typed; bool match; } cases[] = {
      {stored.c_str(), "s3cret", true},  {stored.c_str(), "s3cre", false},
      {stored.c_str(), "s3crett", false}, {stored.c_str(), "", false},
      {"", "", true},                     {"", "x", false},
      {"not hex", "x", false},
  };
  // An empty stored text matches only an empty entry, and a stored text that is not hex matches
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(StartupPasswordMatches(c.stored, c.typed), c.match) << c.typed;
  // An empty password is stored as an empty text, the form that a check treats as needing no
  // password.
  EXPECT_EQ(StoredStartupCipher(""), "");
}

TEST(StartupPasswordTest, ShouldEndTheProgramOnTheThirdWrongEntry) {
  // required() is true because a non-empty stored text was given.
  StartupPasswordCheck check(StoredStartupCipher("pw"));
  ASSERT_TRUE(check.required());
  struct Step { const char* typed; StartupPasswordCheck::Outcome want; const char* message; } steps[] = {
      {"", StartupPasswordCheck::kRetry, config_text::kPasswordEmpty},  // empty: does not count
      {"a", StartupPasswordCheck::kRetry, config_text::kPasswordWrong},
      {"", StartupPasswordCheck::kRetry, config_text::kPasswordEmpty},
      {"b", StartupPasswordCheck::kRetry, config_text::kPasswordWrong},
      {"c", StartupPasswordCheck::kExit, config_text::kPasswordThirdWrong},
      {"pw", StartupPasswordCheck::kExit, ""},  // too late
  };
  // Empty entries only show kPasswordEmpty. Wrong entries show kPasswordWrong until the third,
  // which gives kExit with kPasswordThirdWrong, and from then on even the right password gets
  // kExit with no message.
  for (const auto& s : steps) {
    EXPECT_EQ(check.Submit(s.typed), s.want) << s.typed;
    EXPECT_EQ(check.message(), s.message) << s.typed;
  }
  // Three wrong entries are counted; the two empty ones are left out.
  EXPECT_EQ(check.wrongEntries(), 3);
}

TEST(StartupPasswordTest, ShouldAcceptAfterWrongEntriesAndHandOutTheKey) {
  StartupPasswordCheck check(StoredStartupCipher("pw"));
  EXPECT_EQ(check.Submit("x"), StartupPasswordCheck::kRetry);
  EXPECT_EQ(check.Submit("x"), StartupPasswordCheck::kRetry);
  // Two wrong entries stay below the limit of three, so the right one is still accepted and the
  // message is cleared.
  EXPECT_EQ(check.Submit("pw"), StartupPasswordCheck::kAccepted);
  EXPECT_EQ(check.message(), "");
  // Once accepted, key() hands out the typed password.
  EXPECT_EQ(check.key(), "pw");
  EXPECT_EQ(check.Submit("wrong"), StartupPasswordCheck::kAccepted);  // settled
}

TEST(StartupPasswordTest, ShouldExitOnCancelAndNeedNoDialogWithoutPassword) {
  StartupPasswordCheck check(StoredStartupCipher("pw"));
  // Cancel ends the check at once, and afterwards Submit keeps returning kExit.
  EXPECT_EQ(check.Cancel(), StartupPasswordCheck::kExit);
  EXPECT_EQ(check.Submit("pw"), StartupPasswordCheck::kExit);
  // With no stored password no dialog is required, and key() falls back to kRelayBuiltInKey.
  StartupPasswordCheck none("");
  EXPECT_FALSE(none.required());
  EXPECT_EQ(none.key(), kRelayBuiltInKey);
}

TEST(StartupPasswordTest, ShouldSettleTheGateFromAnInputWithoutADialog) {
  const char* E = config_text::kPasswordEmpty;
  const char* W = config_text::kPasswordWrong;
  using O = StartupPasswordCheck;
  // The gate reads no more than kMaxGateEntries of these, so it stops asking by itself before the
  // input runs out.
  const std::vector<const char*> blanks(20, "");
  struct Case {
    const char* why;
    std::vector<const char*> input;  // nullptr: the input closes there; it also closes at its end
    O::Outcome want;
    std::vector<std::string> shown;
    size_t asked;
  } cases[] = {
      {"right at once", {"pw"}, O::kAccepted, {}, 1},
      {"empty and wrong first", {"", "x", "pw"}, O::kAccepted, {E, W}, 3},
      {"three wrong", {"a", "b", "c", "pw"}, O::kExit, {W, W, config_text::kPasswordThirdWrong}, 3},
      {"closed after a wrong one", {"a", nullptr, "pw"}, O::kExit, {W}, 2},
      {"nothing to read", {}, O::kExit, {}, 1},
      {"endless empty entries", blanks, O::kExit, std::vector<std::string>(kMaxGateEntries, E), kMaxGateEntries},
  };
  for (const auto& c : cases) {
    StartupPasswordCheck check(StoredStartupCipher("pw"));
    size_t asked = 0;
    std::vector<std::string> shown;
    // next counts every call, including the one that finds the input closed: "closed after a wrong
    // one" reads one entry but counts 2 calls, and "nothing to read" counts 1.
    auto next = [&]() -> std::optional<std::string> {
      size_t i = asked++;
      if (i >= c.input.size() || !c.input[i]) return std::nullopt;
      return std::string(c.input[i]);
    };
    // The gate asks until the check settles, passes every message to the sink, and treats a closed
    // input as kExit; "three wrong" stops after 3 calls, leaving "pw" unread.
    EXPECT_EQ(RunStartupGate(check, next, [&](const std::string& m) { shown.push_back(m); }), c.want) << c.why;
    EXPECT_EQ(shown, c.shown) << c.why;
    EXPECT_EQ(asked, c.asked) << c.why;
    if (c.want == O::kAccepted) {
      EXPECT_EQ(check.key(), "pw") << c.why;
    }
  }

  StartupPasswordCheck none("");
  int asked = 0;
  auto never = [&]() -> std::optional<std::string> { ++asked; return std::nullopt; };
  // Without a stored password the gate accepts without reading any input at all.
  EXPECT_EQ(RunStartupGate(none, never, [](const std::string&) {}), O::kAccepted);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(none.key(), kRelayBuiltInKey);
}
