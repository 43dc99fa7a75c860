/*
 * Reads and writes the relay's INI profile. CTALOCAL holds the listen port, account count, startup
 * cipher, Ciphersave and ServerList; MARKETCODE holds the market list; CTAOPTION holds one
 * comma-separated record per key; CTAACCOUNT01 onward hold one account each. Loading runs in two
 * steps, because account passwords are deciphered with a key that depends on the startup cipher
 * read first. LoadRelayConfig therefore calls LoadSettings, checks the startup password, then
 * calls LoadAccounts. Reads collect problems in cfg->warnings instead of failing. Each write first
 * checks that its values can be stored, then changes the file through one EditProfile call.
 */
#include "relay/config/RelayConfig.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/Library.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"

namespace kx::relay {

namespace {

constexpr char kLocal[] = "CTALOCAL";
constexpr char kMarket[] = "MARKETCODE";
constexpr char kOption[] = "CTAOPTION";
// No relay keeps more markets than this; a larger count is a broken file.
constexpr int kMaxMarkets = 1000;

// Cuts at a GBK-safe point; the warning is recorded only when warnings is given.
void Cut(std::string& s, size_t max, const std::string& what, std::vector<std::string>* warnings) {
  if (s.size() <= max) return;
  s.resize(platform::GbkSafeCut(s, max));
  if (warnings) warnings->push_back(what + " longer than " + std::to_string(max) + " bytes, cut");
}

std::string Int(int v) { return std::to_string(v); }

// The profile rule (leading sign and digits, the rest ignored), and a warning whenever that
// rule had to look past the number: a stray comment never silently turns into the default.
int ReadSetting(const platform::IniFile& f, std::string_view section, std::string_view key, int def,
                std::vector<std::string>* w) {
  // INT_MIN marks "no strict number"; the lenient path below runs only when the key exists but
  // does not read strictly.
  constexpr int kNone = INT_MIN;
  const int strict = f.ReadIntStrict(section, key, kNone);
  if (strict != kNone || !f.HasKey(section, key)) return strict != kNone ? strict : def;
  const std::string text = f.ReadString(section, key, "");
  // A present but empty value gives the default without a warning.
  if (text.empty()) return def;
  // With "8000 ;main" the leading digits give 8000, and the warning records both the text and that
  // 8000.
  int v = f.ReadInt(section, key, def);
  // Clamped: the number did not fit, and the clamp is no setting anybody wrote.
  if (v == INT_MAX || v == INT_MIN) v = def;
  w->push_back(std::string(section) + " " + std::string(key) + " \"" + text + "\" read as " + Int(v));
  return v;
}

// Whether a text can be stored as an INI value without changing what is read back.
bool Storable(const std::string& v) {
  // Built with an explicit length so the NUL is among the refused characters; a plain literal
  // would end at it.
  return v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void PutAccount(platform::IniFile& d, const RelayConfig& cfg, size_t index, const std::string& key) {
  const AccountConfig& a = cfg.accounts[index];
  // Index 0 is CTAACCOUNT01.
  std::string s = AccountSectionName(index);
  d.Set(s, "Address", a.address);
  d.Set(s, "Port", Int(a.port));
  d.Set(s, "Account", a.account);
  // Cipher is written only when passwords are saved and this password is not empty.
  if (cfg.cipherSave && !a.password.empty())
    d.Set(s, "Cipher", Encipher(a.password, key));
  else
    while (d.EraseKey(s, "Cipher")) {}  // a repeated key would otherwise come to light
  d.Set(s, "Used", Int(a.used));
  d.Set(s, "Broker", a.broker);
  d.Set(s, "Futurestype", Int(a.futuresType));
  d.Set(s, "Bzxx", a.remark);
}

bool AccountStorable(const AccountConfig& a) {
  return Storable(a.address) && Storable(a.account) && Storable(a.password) && Storable(a.broker) &&
         Storable(a.remark);
}

}  // namespace

bool OptionStorable(const OptionRecord& o) {
  std::string_view k = o.key;
  while (!k.empty() && (k.front() == ' ' || k.front() == '\t')) k.remove_prefix(1);
  // An empty key, an "=", or a leading "[" or ";" would read back as another key, a section header
  // or a comment.
  if (k.empty() || !Storable(o.key) || o.key.find('=') != std::string::npos || k.front() == '[' || k.front() == ';')
    return false;
  for (const auto& v : o.values)
    if (!Storable(v) || v.find(',') != std::string::npos) return false;
  return true;
}

namespace {

void PutLocal(platform::IniFile& d, const RelayConfig& cfg) {
  // AccountNum follows the list length, matching the sections PutAccount writes.
  d.Set(kLocal, "AccountNum", Int(static_cast<int>(cfg.accounts.size())));
  d.Set(kLocal, "Cipher", cfg.startupCipher);
  d.Set(kLocal, "Ciphersave", cfg.cipherSave ? "1" : "0");
}

ConfigResult Edit(const std::string& path, const std::function<bool(platform::IniFile&)>& fn) {
  // Any false from EditProfile is reported as a failure to write the whole file.
  if (platform::EditProfile(path, fn)) return ConfigResult::Ok();
  return ConfigResult::Fail(kConfigWriteFailed, "cannot write " + path);
}

}  // namespace

const char* UsedText(int used) { return used == 1 ? config_text::kYes : config_text::kNo; }

std::string AccountSectionName(size_t index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "CTAACCOUNT%02zu", index + 1);
  return buf;
}

OptionRecord ParseOption(const std::string& key, const std::string& text) {
  OptionRecord o;
  o.key = key;
  size_t at = 0;
  // Splits into at most four values: "a,b" gives "a", "b" and two empty values; "a,b,c,d,e" gives
  // "a" to "d" and drops "e"; an empty text gives one empty value.
  for (int i = 0; i < 4 && at <= text.size(); ++i) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    o.values[i] = text.substr(at, comma - at);
    at = comma + 1;
  }
  return o;
}

std::string FormatOption(const OptionRecord& o) {
  return o.values[0] + "," + o.values[1] + "," + o.values[2] + "," + o.values[3];
}

RelayConfigFile::RelayConfigFile(std::string iniPath, AccountMigration migration)
    : path_(std::move(iniPath)), migration_(std::move(migration)) {}

RelayConfigFile RelayConfigFile::InFolder(const std::string& programDir, AccountMigration migration) {
  return RelayConfigFile(platform::ResolvePath(programDir, kConfigFileName), std::move(migration));
}

ConfigResult RelayConfigFile::LoadSettings(RelayConfig* cfg) const {
  platform::IniFile f;
  // A missing file is not an error: the settings come out as defaults and the result carries
  // "missing".
  auto lr = f.Load(path_);
  if (lr == platform::IniFile::LoadResult::kUnreadable)
    return ConfigResult::Fail(kConfigUnreadable, "cannot read " + path_);
  auto* w = &cfg->warnings;
  cfg->port = ReadSetting(f, kLocal, "Port", kDefaultListenPort, w);
  // An out-of-range port is kept and only warned about.
  if (cfg->port < 1 || cfg->port > 65535) w->push_back("CTALOCAL Port " + Int(cfg->port) + " is not a TCP port");

  cfg->markets.clear();
  int n = ReadSetting(f, kMarket, "MarketCodeNum", 0, w);
  if (n > kMaxMarkets) {
    w->push_back("MarketCodeNum " + Int(n) + " capped at " + Int(kMaxMarkets));
    n = kMaxMarkets;
  }
  if (n > 0) {
    // Keys are matched without regard to case through a lower-cased map; for a repeated key the
    // first entry wins.
    std::unordered_map<std::string, std::string> byKey;
    for (auto& [k, v] : f.Entries(kMarket)) {
      std::string lk = k;
      for (char& c : lk) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      byKey.emplace(std::move(lk), std::move(v));
    }
    // Every position up to the count gets a market, with an empty name or code when its key is
    // absent.
    for (int i = 1; i <= n; ++i) {
      MarketCode m;
      auto name = byKey.find("marketname" + Int(i));
      auto code = byKey.find("marketcode" + Int(i));
      if (name != byKey.end()) m.name = name->second;
      if (code != byKey.end()) m.code = code->second;
      Cut(m.name, kMarketTextMax, "MarketName" + Int(i), w);
      Cut(m.code, kMarketTextMax, "MarketCode" + Int(i), w);
      cfg->markets.push_back(std::move(m));
    }
  }

  // Only the value 1 turns saving on.
  cfg->cipherSave = ReadSetting(f, kLocal, "Ciphersave", 0, w) == 1;
  cfg->startupCipher = f.ReadString(kLocal, "Cipher", "");

  cfg->options.clear();
  // Each option's values are cut to their own limits, with a warning naming the key.
  for (auto& [k, v] : f.Entries(kOption)) {
    OptionRecord o = ParseOption(k, v);
    Cut(o.key, kOptionKeyMax, "option key", w);
    for (int i = 0; i < 4; ++i) Cut(o.values[i], kOptionValueMax[i], "option " + o.key + " value", w);
    cfg->options.push_back(std::move(o));
  }

  cfg->serverList = ReadSetting(f, kLocal, "ServerList", 0, w);
  if (lr == platform::IniFile::LoadResult::kMissing) return ConfigResult::Ok("missing");
  return ConfigResult::Ok();
}

ConfigResult RelayConfigFile::LoadAccounts(const std::string& key, RelayConfig* cfg) const {
  platform::IniFile f;
  if (f.Load(path_) == platform::IniFile::LoadResult::kUnreadable)
    return ConfigResult::Fail(kConfigUnreadable, "cannot read " + path_);
  auto* w = &cfg->warnings;
  int n = ReadSetting(f, kLocal, "Accountnum", 0, w);
  // Accounts beyond kMaxAccounts are not loaded.
  if (n > kMaxAccounts) {
    w->push_back("AccountNum " + Int(n) + ": only the first " + Int(kMaxAccounts) + " accounts are used");
    n = kMaxAccounts;
  }
  cfg->accounts.clear();
  std::vector<size_t> moved;
  for (int i = 0; i < n; ++i) {
    std::string s = AccountSectionName(static_cast<size_t>(i));
    AccountConfig a;
    // A missing section still yields an account read with defaults, so positions keep matching
    // section numbers.
    if (!f.HasSection(s)) w->push_back("section " + s + " is missing");
    a.address = f.ReadString(s, "Address", "");
    a.port = ReadSetting(f, s, "Port", kDefaultTradePort, w);
    a.account = f.ReadString(s, "Account", "");
    // Without Ciphersave the password stays empty even when a Cipher key is present; a Cipher that
    // does not decipher also leaves it empty, with a warning.
    if (cfg->cipherSave && f.HasKey(s, "Cipher")) {
      auto r = Decipher(f.ReadString(s, "Cipher", ""), key, &a.password);
      if (!r.ok()) w->push_back(s + " Cipher: " + r.text);
    }
    a.used = ReadSetting(f, s, "Used", 0, w);
    a.broker = f.ReadString(s, "Broker", "");
    a.futuresType = ReadSetting(f, s, "Futurestype", 0, w);
    a.remark = f.ReadString(s, "Bzxx", "");
    Cut(a.address, kAddressMax, s + " Address", w);
    Cut(a.account, kAccountMax, s + " Account", w);
    Cut(a.password, kPasswordMax, s + " password", w);
    Cut(a.broker, kBrokerMax, s + " Broker", w);
    Cut(a.remark, kRemarkMax, s + " Bzxx", w);
    // An account on migration_.address and fromPort whose broker differs is moved to toPort and
    // the migration broker; the changed accounts are written back below.
    if (!migration_.address.empty() && a.address == migration_.address && a.port == migration_.fromPort &&
        a.broker != migration_.broker) {
      a.port = migration_.toPort;
      a.broker = migration_.broker;
      moved.push_back(static_cast<size_t>(i));
    }
    cfg->accounts.push_back(std::move(a));
  }
  if (!moved.empty()) {
    bool ok = platform::EditProfile(path_, [&](platform::IniFile& d) {
      for (size_t i : moved) {
        d.Set(AccountSectionName(i), "Port", Int(cfg->accounts[i].port));
        d.Set(AccountSectionName(i), "Broker", cfg->accounts[i].broker);
      }
      return true;
    });
    // A failed write-back is only a warning; the moved values stay in memory.
    if (!ok) w->push_back("moved accounts could not be written back to " + path_);
  }
  // Returns Ok whatever warnings were collected.
  return ConfigResult::Ok();
}

ConfigResult RelayConfigFile::WriteAccount(const RelayConfig& cfg, size_t index, const std::string& key) const {
  if (index >= cfg.accounts.size() || index >= static_cast<size_t>(kMaxAccounts))
    return ConfigResult::Fail(kConfigRejected, "no account at position " + std::to_string(index + 1));
  if (!AccountStorable(cfg.accounts[index]))
    return ConfigResult::Fail(kConfigRejected, "account holds a line break or NUL");
  // Only this account's section is touched; AccountNum is not changed.
  return Edit(path_, [&](platform::IniFile& d) {
    PutAccount(d, cfg, index, key);
    return true;
  });
}

ConfigResult RelayConfigFile::WriteAccounts(const RelayConfig& cfg, const std::string& key, bool withLocal) const {
  if (cfg.accounts.size() > static_cast<size_t>(kMaxAccounts))
    return ConfigResult::Fail(kConfigRejected, "more than 10 accounts");
  for (const auto& a : cfg.accounts)
    if (!AccountStorable(a)) return ConfigResult::Fail(kConfigRejected, "account holds a line break or NUL");
  if (withLocal && !Storable(cfg.startupCipher)) return ConfigResult::Fail(kConfigRejected, "Cipher holds a line break");
  return Edit(path_, [&](platform::IniFile& d) {
    if (withLocal) PutLocal(d, cfg);
    // AccountNum is set even without withLocal, so a deletion keeps the count right.
    d.Set(kLocal, "AccountNum", Int(static_cast<int>(cfg.accounts.size())));
    for (size_t i = 0; i < cfg.accounts.size(); ++i) PutAccount(d, cfg, i, key);
    // Sections after the last account, up to kMaxAccounts, are removed: with 3 accounts,
    // CTAACCOUNT04 onward. A repeated section needs several erasures.
    for (size_t i = cfg.accounts.size(); i < static_cast<size_t>(kMaxAccounts); ++i) while (d.EraseSection(AccountSectionName(i))) {}
    return true;
  });
}

ConfigResult RelayConfigFile::WriteLocal(const RelayConfig& cfg) const {
  if (!Storable(cfg.startupCipher)) return ConfigResult::Fail(kConfigRejected, "Cipher holds a line break");
  return Edit(path_, [&](platform::IniFile& d) {
    PutLocal(d, cfg);
    return true;
  });
}

ConfigResult RelayConfigFile::WriteOption(const OptionRecord& o) const {
  if (!OptionStorable(o)) return ConfigResult::Fail(kConfigRejected, "option key or value cannot be stored");
  // Set's result becomes the callback's result.
  return Edit(path_, [&](platform::IniFile& d) { return d.Set(kOption, o.key, FormatOption(o)); });
}

ConfigResult RelayConfigFile::Save(const RelayConfig& cfg, const std::string& key) const {
  if (cfg.accounts.size() > static_cast<size_t>(kMaxAccounts))
    return ConfigResult::Fail(kConfigRejected, "more than 10 accounts");
  for (const auto& a : cfg.accounts)
    if (!AccountStorable(a)) return ConfigResult::Fail(kConfigRejected, "account holds a line break or NUL");
  return Edit(path_, [&](platform::IniFile& d) {
    d.Set(kLocal, "Port", Int(cfg.port));
    PutLocal(d, cfg);
    d.Set(kLocal, "ServerList", Int(cfg.serverList));
    d.Set(kMarket, "MarketCodeNum", Int(static_cast<int>(cfg.markets.size())));
    for (size_t i = 0; i < cfg.markets.size(); ++i) {
      d.Set(kMarket, "MarketName" + Int(static_cast<int>(i + 1)), cfg.markets[i].name);
      d.Set(kMarket, "MarketCode" + Int(static_cast<int>(i + 1)), cfg.markets[i].code);
    }
    // Options that cannot be stored are left out rather than failing the save.
    for (const auto& o : cfg.options)
      if (OptionStorable(o)) d.Set(kOption, o.key, FormatOption(o));
    for (size_t i = 0; i < cfg.accounts.size(); ++i) PutAccount(d, cfg, i, key);
    for (size_t i = cfg.accounts.size(); i < static_cast<size_t>(kMaxAccounts); ++i) while (d.EraseSection(AccountSectionName(i))) {}
    return true;
  });
}

ConfigResult LoadRelayConfig(const std::string& programDir, const std::string& startupPassword, RelayConfig* out) {
  RelayConfigFile file = RelayConfigFile::InFolder(programDir);
  ConfigResult r = file.LoadSettings(out);
  if (!r.ok()) return r;
  // Without a startup password, the accounts are enciphered with the built-in key.
  std::string key = kRelayBuiltInKey;
  if (out->hasStartupPassword()) {
    // A wrong or empty password stops the load here, before any account password is deciphered.
    if (!StartupPasswordMatches(out->startupCipher, startupPassword))
      return ConfigResult::Fail(kConfigRejected, startupPassword.empty() ? config_text::kPasswordEmpty : config_text::kPasswordWrong);
    key = startupPassword;
  }
  ConfigResult a = file.LoadAccounts(key, out);
  // On success returns the settings result, so a missing file still shows as "missing".
  return a.ok() ? r : a;
}

ConfigResult SaveRelayConfig(const std::string& programDir, const RelayConfig& cfg, const std::string& key) {
  // Passwords are enciphered with key; the next LoadRelayConfig deciphers them with the startup
  // password or the built-in key, so the two should agree.
  return RelayConfigFile::InFolder(programDir).Save(cfg, key);
}

}  // namespace kx::relay
