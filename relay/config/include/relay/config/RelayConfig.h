// The relay's settings and account list as kept in "CTAinfo.ini" in the program's folder.
//
// File layout (GBK text, see platform/IniFile.h for the line rules):
//   [CTALOCAL]   Port (8507), AccountNum (0; at most 10 used), Cipher (start-up password
//                enciphered with itself; empty: none), Ciphersave (0/1), ServerList (0)
//   [MARKETCODE] MarketCodeNum, MarketName1.., MarketCode1..
//   [CTAOPTION]  <key>=v1,v2,v3,v4 per option
//   [CTAACCOUNT01]..[CTAACCOUNT10]  Address, Port (18200), Account, Cipher (only while Ciphersave
//                is 1: the password enciphered with the key), Used, Broker, Futurestype, Bzxx
//
// The key for account passwords is the start-up password when one is set, else
// kRelayBuiltInKey. Loading therefore comes in two steps: LoadSettings, then (after the
// start-up password was checked) LoadAccounts with the key.
//
// Integers are read strictly: a value that is not one whole integer gives the default.
// Texts longer than their field are cut (on a GBK character boundary) and a warning is added.
#pragma once
#include <string>
#include <vector>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

inline constexpr int kMaxAccounts = 10;
inline constexpr int kDefaultListenPort = 8507;
inline constexpr int kDefaultTradePort = 18200;
inline constexpr char kConfigFileName[] = "CTAinfo.ini";

// Longest stored text of each field, in bytes.
inline constexpr size_t kAccountMax = 12;
inline constexpr size_t kPasswordMax = 20;
// Wider than a dotted IPv4 address so that host names are not cut.
inline constexpr size_t kAddressMax = 63;
inline constexpr size_t kBrokerMax = 10;
inline constexpr size_t kRemarkMax = 40;
inline constexpr size_t kOptionKeyMax = 12;
inline constexpr size_t kOptionValueMax[4] = {2, 2, 10, 12};
// Longest market name or code kept from [MARKETCODE].
inline constexpr size_t kMarketTextMax = 64;

// One configured trade account, as stored (the link session and per-account lists live in the
// relay's own account object).
struct AccountConfig {
  std::string address;
  int port = kDefaultTradePort;
  std::string account;
  std::string password;  // plain; empty when not stored
  int used = 0;          // 1 shows "是", else "否"; stored and shown only
  std::string broker;
  int futuresType = 0;   // below 1: never logged in; 999: not a real-money company
  std::string remark;
  bool operator==(const AccountConfig&) const = default;
};

// One option of request 18021, stored as "key=v1,v2,v3,v4".
struct OptionRecord {
  std::string key;
  std::string values[4];
  bool operator==(const OptionRecord&) const = default;
};

struct MarketCode {
  std::string name;
  std::string code;
  bool operator==(const MarketCode&) const = default;
};

struct RelayConfig {
  int port = kDefaultListenPort;
  std::string startupCipher;  // "Cipher" of CTALOCAL
  bool cipherSave = false;
  int serverList = 0;
  std::vector<MarketCode> markets;
  std::vector<OptionRecord> options;
  std::vector<AccountConfig> accounts;  // at most kMaxAccounts
  // Problems met while loading (ASCII, for the log); loading goes on past each of them.
  std::vector<std::string> warnings;

  bool hasStartupPassword() const { return !startupCipher.empty(); }
};

// The built-in address move applied while loading accounts: an account on `address` with port
// fromPort and a broker code other than `broker` gets toPort and `broker`, written back at once.
// An empty address switches the move off (the default).
struct AccountMigration {
  std::string address;
  int fromPort = 18200;
  int toPort = 18201;
  std::string broker = "9000";
};

// Text of the "使用" column for a Used value: config_text::kYes for 1, else config_text::kNo (GBK).
const char* UsedText(int used);
// Section name of the account at list position index (0-based): "CTAACCOUNT01".."CTAACCOUNT10".
std::string AccountSectionName(size_t index);
// Splits "v1,v2,v3,v4" into an option (missing values empty, values past the fourth ignored).
OptionRecord ParseOption(const std::string& key, const std::string& text);
// "v1,v2,v3,v4".
std::string FormatOption(const OptionRecord& o);
// Whether the option reads back the same after writing: a key usable as an INI key and values
// without "," or line breaks.
bool OptionStorable(const OptionRecord& o);

// Reads and writes one "CTAinfo.ini". Not thread-safe by itself: the relay calls it under its
// main lock; file writes are atomic and serialised process-wide (platform::EditProfile).
class RelayConfigFile {
 public:
  explicit RelayConfigFile(std::string iniPath, AccountMigration migration = {});
  // "CTAinfo.ini" in programDir.
  static RelayConfigFile InFolder(const std::string& programDir, AccountMigration migration = {});
  const std::string& path() const { return path_; }

  // Port, markets, Ciphersave, Cipher, options and ServerList into *cfg (accounts untouched).
  // A missing file is not an error: *cfg keeps the defaults and kConfigOk is returned with the
  // text "missing". kConfigUnreadable when the file exists but cannot be read.
  ConfigResult LoadSettings(RelayConfig* cfg) const;
  // Replaces cfg->accounts with the first min(AccountNum, 10) account sections. Passwords are
  // deciphered with key when cfg->cipherSave; one that does not decipher becomes empty (warning).
  // A missing section gives an empty account (warning) so positions stay section numbers.
  // Applies the migration and writes moved accounts back (failure: warning).
  ConfigResult LoadAccounts(const std::string& key, RelayConfig* cfg) const;

  // Writes section CTAACCOUNTnn of account index: every key, Cipher only while cfg.cipherSave
  // (removed otherwise). Other lines of the file are kept.
  ConfigResult WriteAccount(const RelayConfig& cfg, size_t index, const std::string& key) const;
  // Writes AccountNum and every account section, and removes sections beyond the list
  // (up to CTAACCOUNT10) so that a deleted account does not come back. withLocal also writes
  // Cipher and Ciphersave, in the same atomic replacement.
  ConfigResult WriteAccounts(const RelayConfig& cfg, const std::string& key, bool withLocal = false) const;
  // Writes AccountNum, Cipher and Ciphersave of CTALOCAL.
  ConfigResult WriteLocal(const RelayConfig& cfg) const;
  // Writes one option under CTAOPTION; kConfigRejected when !OptionStorable(o).
  ConfigResult WriteOption(const OptionRecord& o) const;
  // Writes everything: CTALOCAL (Port, AccountNum, Cipher, Ciphersave, ServerList), MARKETCODE,
  // CTAOPTION and the accounts, in one atomic replacement.
  ConfigResult Save(const RelayConfig& cfg, const std::string& key) const;

 private:
  std::string path_;
  AccountMigration migration_;
};

// The usual start without a dialog: LoadSettings, then LoadAccounts with startupPassword as key
// (kRelayBuiltInKey when no start-up password is stored). kConfigRejected with the message for a
// wrong password when one is stored and startupPassword does not match it.
ConfigResult LoadRelayConfig(const std::string& programDir, const std::string& startupPassword, RelayConfig* out);
// Save() of "CTAinfo.ini" in programDir with the key that belongs to cfg's start-up password.
ConfigResult SaveRelayConfig(const std::string& programDir, const RelayConfig& cfg, const std::string& key);

}  // namespace kx::relay
