#include "RefData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SafeText.h"

namespace kx::engine {

namespace {

// Marks "no index" in the contract lookups.
constexpr size_t kNone = SIZE_MAX;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimals of a number's text: characters after "." once trailing zeros are gone.
int DecimalsOf(std::string t) {
  // Texts longer than 128 characters give 0 decimals.
  if (t.size() > 128) return 0;
  const size_t dot = t.find('.');
  if (dot == std::string::npos) return 0;
  while (t.size() > dot + 1 && t.back() == '0') t.pop_back();
  return static_cast<int>(t.size() - dot - 1);
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// ---------------------------------------------------------------- list answers

ListCount::Step ListCount::Classify(const CTradeMsg& m) {
  const std::string ok = Field(m, 10901, 8);
  // A message without field 10901 is a record while a count remains, otherwise stray. A present
  // but empty field fails the "Y" test below and counts as a refusal. A record leaves left_
  // unchanged.
  if (ok.empty() && !HasField(m, 10901)) return left_ > 0 ? Step::kRecord : Step::kStray;
  if (ok != "Y") {
    left_ = 0;
    return Step::kRefused;
  }
  const int n = ToInt(Field(m, 10029, 16));
  // A count of zero or less leaves nothing outstanding.
  left_ = n > 0 ? n : 0;
  return Step::kHeader;
}

// ---------------------------------------------------------------- contracts

std::string ContractStore::HostName(std::string_view code, int year) {
  size_t digits = 0;
  size_t first = std::string_view::npos;
  for (size_t i = 0; i < code.size(); ++i) {
    if (IsDigit(code[i])) {
      ++digits;
      if (first == std::string_view::npos) first = i;
    }
  }
  // Without digits there is no year to complete (an arbitrage or index name).
  if (digits == 0 || digits > 3) return std::string(code);
  // For example, "ab501" in year 2025 gets decade '2' and becomes "ab2501". In year 2005, "ab012"
  // gets '1' instead of '0' and becomes "ab1012".
  char decade = static_cast<char>('0' + (year / 10) % 10);
  if (decade == '0' && code[first] == '0') decade = '1';
  std::string host(code.substr(0, first));
  host += decade;
  host += code.substr(first);
  return host;
}

void ContractStore::SetDecimals(std::string_view tickText, KXTD_Contract* c) {
  const int count = DecimalsOf(std::string(tickText));
  c->m_nDecimals = count;
  c->m_nDecimals2 = 0;
  // Without a factor, the second count stays 0 and the first is the plain tick decimals.
  if (c->m_dFactor == 0.0) return;
  c->m_nDecimals2 = count;
  if (count <= 0 || count > 15) return;
  const double scale = std::pow(10.0, count);
  // Rounded, not cut: a tick of 0.01 scaled by 100 may come out just below 1.
  const double t = static_cast<double>(std::llround(c->m_dTick * scale)) / c->m_dFactor / scale * 0.1;
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", count + 1, t);
  c->m_nDecimals = DecimalsOf(text);
}

KXTD_Contract ContractStore::FromMessage(const CTradeMsg& m, int marketKind) {
  KXTD_Contract c{};
  c.m_nExchange = ToInt(Field(m, 10030, 16));
  CopyField(c.m_szExchange, Field(m, 10031, 128));
  CopyField(c.m_szCode, Field(m, 10035, 128));
  CopyField(c.m_szShortName, Field(m, 10476, 128));
  CopyField(c.m_szName, Field(m, 10052, 128));
  c.m_nUnit = ToInt(Field(m, 10140, 16));
  // An empty field gives the terminating NUL as the flag character.
  c.m_cFlagA = Field(m, 10143, 4).c_str()[0];
  c.m_cFlagB = Field(m, 10144, 4).c_str()[0];
  CopyField(c.m_szDate, Field(m, 10050, 32));
  c.m_n10141 = ToInt(Field(m, 10141, 16));
  c.m_n10142 = ToInt(Field(m, 10142, 16));
  c.m_nMarket = ToInt(Field(m, 10413, 16));
  c.m_n10414 = ToInt(Field(m, 10414, 16));
  c.m_nCurrency = ToInt(Field(m, 10222, 16));
  c.m_dFactor = ToDouble(Field(m, 10426, 64));
  const std::string tick = Field(m, 10156, 200);
  c.m_dTick = ToDouble(tick);
  // The rate defaults to 1.0 only when the field is absent.
  c.m_dRate = HasField(m, 10438) ? ToDouble(Field(m, 10438, 64)) : 1.0;
  CopyField(c.m_szVariety, Field(m, 10032, 16));
  c.m_nMarginMode = ToInt(Field(m, 16116, 16));
  const int kind = ToInt(Field(m, 11359, 16));
  // Kinds 2 and 6 fold into 2, kind 3 stays 3, and anything else becomes 1.
  c.m_nKind = (kind == 2 || kind == 6) ? 2 : kind == 3 ? 3 : 1;
  CopyField(c.m_sz12103, Field(m, 12103, 32));
  c.m_n12101 = ToInt(Field(m, 12101, 16));
  CopyField(c.m_sz13222, Field(m, 13222, 32));
  CopyField(c.m_sz10034, Field(m, 10034, 16));
  c.m_nMarketKind = marketKind;
  SetDecimals(tick, &c);
  return c;
}

void ContractStore::Begin(std::string_view date) {
  std::lock_guard<std::mutex> g(lock_);
  ClearLocked(date);
}

void ContractStore::ClearLocked(std::string_view date) {
  records_.clear();
  byCode_.clear();
  byShort_.clear();
  byMarket_.clear();
  codeToHost_.clear();
  hostToCode_.clear();
  // Only the first 12 characters of the date are kept.
  listDate_ = std::string(date.substr(0, 12));
}

void ContractStore::Clear() { Begin(""); }

void ContractStore::Replace(std::string_view date, const std::vector<KXTD_Contract>& records, int year) {
  std::lock_guard<std::mutex> g(lock_);
  // Clearing and refilling happen under one lock, so readers never see a half-filled store.
  ClearLocked(date);
  for (const KXTD_Contract& c : records) AddLocked(c, year);
}

bool ContractStore::Add(const KXTD_Contract& c, int year) {
  std::lock_guard<std::mutex> g(lock_);
  return AddLocked(c, year);
}

bool ContractStore::AddLocked(const KXTD_Contract& c, int year) {
  const std::string code(FieldText(c.m_szCode));
  // A record without a code cannot be indexed and is refused.
  if (code.empty()) return false;
  const std::string shortName(FieldText(c.m_szShortName));
  size_t at = kNone;
  // An existing record is matched by code first, then by a non-empty short name. A match is
  // overwritten in place and keeps its index.
  if (auto it = byCode_.find(code); it != byCode_.end()) {
    at = it->second;
  } else if (auto s = byShort_.find(shortName); !shortName.empty() && s != byShort_.end()) {
    at = s->second;
  }
  if (at != kNone) {
    // The old keys of an overwritten record point nowhere else now.
    byCode_.erase(std::string(FieldText(records_[at].m_szCode)));
    byShort_.erase(std::string(FieldText(records_[at].m_szShortName)));
    records_[at] = c;
  } else {
    at = records_.size();
    records_.push_back(c);
  }
  byCode_[code] = at;
  if (!shortName.empty()) byShort_[shortName] = at;
  const int market = c.m_nMarket;  // a copy: the packed field may sit unaligned
  byMarket_.emplace(market, at);
  // Host names are made only for market kind 0. Others are found by their own code.
  if (c.m_nMarketKind == 0) {
    const std::string host = HostName(code, year);
    codeToHost_[code] = host;
    hostToCode_[host] = code;
  }
  return true;
}

size_t ContractStore::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return records_.size();
}

size_t ContractStore::IndexOf(std::string_view code) const {
  // Takes no lock; callers hold lock_.
  auto it = byCode_.find(std::string(code));
  return it == byCode_.end() ? kNone : it->second;
}

bool ContractStore::At(size_t i, KXTD_Contract* out) const {
  std::lock_guard<std::mutex> g(lock_);
  if (i >= records_.size()) return false;
  *out = records_[i];
  // A contract with a host name is returned under that name instead of its code.
  auto h = codeToHost_.find(std::string(FieldText(out->m_szCode)));
  if (h != codeToHost_.end()) CopyField(out->m_szCode, h->second);
  return true;
}

bool ContractStore::Find(std::string_view host, KXTD_Contract* out) const {
  std::lock_guard<std::mutex> g(lock_);
  auto h = hostToCode_.find(std::string(host));
  // Accepts a host name or a code: a host name is mapped to its code first, and any other text is
  // tried as a code.
  const size_t i = IndexOf(h != hostToCode_.end() ? std::string_view(h->second) : host);
  if (i == kNone) return false;
  *out = records_[i];
  return true;
}

bool ContractStore::FindByCode(std::string_view code, KXTD_Contract* out) const {
  std::lock_guard<std::mutex> g(lock_);
  const size_t i = IndexOf(code);
  if (i == kNone) return false;
  *out = records_[i];
  return true;
}

bool ContractStore::FindByShortName(std::string_view shortName, KXTD_Contract* out) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = byShort_.find(std::string(shortName));
  if (shortName.empty() || it == byShort_.end()) return false;
  *out = records_[it->second];
  return true;
}

std::string ContractStore::CodeOf(std::string_view host) const {
  std::lock_guard<std::mutex> g(lock_);
  auto h = hostToCode_.find(std::string(host));
  // Names with no mapping come back unchanged, here and in HostOf.
  return h != hostToCode_.end() ? h->second : std::string(host);
}

std::string ContractStore::HostOf(std::string_view code) const {
  std::lock_guard<std::mutex> g(lock_);
  auto h = codeToHost_.find(std::string(code));
  return h != codeToHost_.end() ? h->second : std::string(code);
}

bool ContractStore::HasMarket(int market) const {
  std::lock_guard<std::mutex> g(lock_);
  return byMarket_.count(market) != 0;
}

std::vector<KXTD_Contract> ContractStore::Snapshot() const {
  std::lock_guard<std::mutex> g(lock_);
  return records_;
}

std::string ContractStore::ListDate() const {
  std::lock_guard<std::mutex> g(lock_);
  return listDate_;
}

// ---------------------------------------------------------------- trading codes

KXTD_Code TradingCodeStore::FromMessage(const CTradeMsg& m) {
  KXTD_Code c{};
  c.m_nExchange = ToInt(Field(m, 10030, 16));
  const std::string flag = Field(m, 10145, 16);
  // "Y" gives 1, "N" gives 0, and anything else is read as a number.
  c.m_nFlag = flag == "Y" ? 1 : flag == "N" ? 0 : ToInt(flag);
  const std::string hedge = Field(m, 10036, 16);
  // A missing hedge counts as hedge 1.
  c.m_nHedgeType = hedge.empty() ? 1 : ToInt(hedge);
  // A code that does not fit its field is marked too long rather than cut to another code.
  const std::string code = Field(m, 10040, 64);
  if (code.size() < sizeof c.m_szCode) {
    CopyField(c.m_szCode, code);
  } else {
    std::memset(c.m_szCode, 'x', sizeof c.m_szCode);  // unterminated: Add refuses it
  }
  CopyField(c.m_szCode2, Field(m, 10085, 64));
  return c;
}

void TradingCodeStore::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  records_.clear();
  byKey_.clear();
}

bool TradingCodeStore::Add(const KXTD_Code& c) {
  const std::string_view code = FieldText(c.m_szCode);
  // A code that fills its whole field, as FromMessage leaves over-long codes, is refused.
  if (code.empty() || code.size() >= sizeof c.m_szCode) return false;
  char key[32];
  std::snprintf(key, sizeof key, "%d-%d", c.m_nExchange, c.m_nHedgeType);
  std::lock_guard<std::mutex> g(lock_);
  // The first code for an exchange-hedge pair stays; later ones are refused.
  if (byKey_.count(key)) return false;
  byKey_[key] = records_.size();
  records_.push_back(c);
  return true;
}

size_t TradingCodeStore::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return records_.size();
}

bool TradingCodeStore::At(size_t i, KXTD_Code* out) const {
  std::lock_guard<std::mutex> g(lock_);
  if (i >= records_.size()) return false;
  *out = records_[i];
  return true;
}

const KXTD_Code* TradingCodeStore::FindLocked(int exchange, int hedge) const {
  hedge = NormalHedge(hedge);
  auto find = [&](int h) -> const KXTD_Code* {
    char key[32];
    std::snprintf(key, sizeof key, "%d-%d", exchange, h);
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : &records_[it->second];
  };
  const KXTD_Code* c = find(hedge);
  // Hedge 3 falls back to the hedge-1 code on every exchange except 3.
  if (!c && hedge == 3 && exchange != 3) c = find(1);
  return c;
}

const char* TradingCodeStore::CodeText(int exchange, int hedge) const {
  std::lock_guard<std::mutex> g(lock_);
  const KXTD_Code* c = FindLocked(exchange, hedge);
  if (!c) return nullptr;
  // The returned text lives in texts_, not in a local string, so it is still there after the lock
  // is released.
  return texts_.emplace(FieldText(c->m_szCode)).first->c_str();
}

bool TradingCodeStore::Find(int exchange, int hedge, KXTD_Code* out) const {
  std::lock_guard<std::mutex> g(lock_);
  const KXTD_Code* c = FindLocked(exchange, hedge);
  // Reports whether a code was found even when out is null.
  if (!c || !out) return c != nullptr;
  *out = *c;
  return true;
}

// ---------------------------------------------------------------- rates

std::string RateStore::Variety(std::string_view contract) {
  size_t i = 0;
  while (i < contract.size() && !IsDigit(contract[i])) ++i;
  return std::string(contract.substr(0, i));
}

void RateStore::SetCalcMode(int mode) {
  std::lock_guard<std::mutex> g(lock_);
  calcMode_ = mode;
}

int RateStore::CalcMode() const {
  std::lock_guard<std::mutex> g(lock_);
  return calcMode_;
}

void RateStore::SetValue12133(double v) {
  std::lock_guard<std::mutex> g(lock_);
  value12133_ = v;
}

double RateStore::Value12133() const {
  std::lock_guard<std::mutex> g(lock_);
  return value12133_;
}

namespace {
std::string MarginKey(std::string_view contract, int hedge) {
  // For example, " ab2501 " with hedge 3 gives "ab2501-3".
  return Trim(contract) + "-" + std::to_string(hedge);
}
template <class T>
void PutInPlace(std::map<std::string, std::unique_ptr<T>>& map, const std::string& key, const T& rec) {
  // Records are held through unique_ptr so their address stays fixed while the map changes; Margin
  // and Commission hand out these addresses.
  auto& slot = map[key];
  if (slot) {
    *slot = rec;  // pointers handed out before see the new values
  } else {
    slot = std::make_unique<T>(rec);
  }
}
}  // namespace

void RateStore::PutMargin(const KXTD_Margin& m) {
  // Any hedge other than '3' is filed under 1.
  const int hedge = m.m_cHedge == '3' ? 3 : 1;
  std::lock_guard<std::mutex> g(lock_);
  PutInPlace(margins_, MarginKey(FieldText(m.m_szContract), hedge), m);
}

void RateStore::PutOptionMargin(const KXTD_Margin& m) {
  const int hedge = m.m_cHedge == '3' ? 3 : 1;
  std::lock_guard<std::mutex> g(lock_);
  PutInPlace(optionMargins_, MarginKey(FieldText(m.m_szContract), hedge), m);
}

void RateStore::PutCommission(const KXTD_Commission& c) {
  std::lock_guard<std::mutex> g(lock_);
  PutInPlace(commissions_, Variety(FieldText(c.m_szContract)), c);
}

void RateStore::PutOptionCommission(const KXTD_Commission& c) {
  std::lock_guard<std::mutex> g(lock_);
  // Option commissions are keyed by the whole trimmed contract, not by variety.
  PutInPlace(optionCommissions_, Trim(FieldText(c.m_szContract)), c);
}

KXTD_Margin* RateStore::Margin(std::string_view contract, int hedge) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = margins_.find(MarginKey(contract, hedge));
  // The pointer outlives the lock; a later PutMargin for the same key overwrites the record it
  // points to.
  return it == margins_.end() ? nullptr : it->second.get();
}

KXTD_Commission* RateStore::Commission(std::string_view contract) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = commissions_.find(Variety(contract));
  return it == commissions_.end() ? nullptr : it->second.get();
}

bool RateStore::HasMargin(std::string_view contract, int hedge) const {
  std::lock_guard<std::mutex> g(lock_);
  return margins_.count(MarginKey(contract, hedge)) != 0;
}

bool RateStore::HasCommission(std::string_view contract) const {
  std::lock_guard<std::mutex> g(lock_);
  return commissions_.count(Variety(contract)) != 0;
}

size_t RateStore::OptionMarginCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return optionMargins_.size();
}

size_t RateStore::OptionCommissionCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return optionCommissions_.size();
}

void RateStore::PutCurrency(const KXTD_Rate& r) {
  std::lock_guard<std::mutex> g(lock_);
  const int number = r.m_nCurrency;  // a copy: the packed field may sit unaligned
  currencies_[number] = r;
}

bool RateStore::Currency(int number, KXTD_Rate* out) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = currencies_.find(number);
  if (it == currencies_.end()) return false;
  *out = it->second;
  return true;
}

// ---------------------------------------------------------------- fractional prices

double ToFractionalPrice(const KXTD_Contract& c, double p) {
  // A zero factor or a non-finite price comes back unchanged.
  if (c.m_dFactor == 0.0 || !std::isfinite(p)) return p;
  char text[64];
  std::snprintf(text, sizeof text, "%g", p);
  const char* dot = std::strchr(text, '.');
  // Counts the digits after the dot of the "%g" text; a price without a dot counts its whole text,
  // so 12 gives d = 2, n = 1200 and returns 12 unchanged.
  const int d = dot ? static_cast<int>(std::strlen(dot + 1)) : static_cast<int>(std::strlen(text));
  const double scale = std::pow(10.0, d);
  // Past 1e15 the scaled price no longer fits a 64-bit integer exactly (or at all).
  if (d > 15 || std::fabs(p) * scale > 1e15) return p;
  // Reparsing the printed value makes n round from exactly d decimals. For example, 101.08 with
  // factor 2 gives n = 10108, unit 100, so 8 × 2 + 101 = 117.
  std::snprintf(text, sizeof text, "%.*f", d, p);
  const long long n = std::llround(std::strtod(text, nullptr) * scale);
  const long long unit = std::llround(scale);
  return static_cast<double>(n % unit) * c.m_dFactor + static_cast<double>(n / unit);
}

double FromFractionalPrice(const KXTD_Contract& c, double p, int extra) {
  if (c.m_dFactor == 0.0 || !std::isfinite(p)) return p;
  // extra == 1 reads one more decimal than the contract's second count.
  const int m = c.m_nDecimals2 + (extra == 1 ? 1 : 0);
  if (m < 0 || m > 15) return p;
  const double scale = std::pow(10.0, m);
  if (std::fabs(p) * scale > 1e15) return p;
  // Truncates toward zero after a 1e-7 nudge, so 10107.9999… still becomes 10108. For example,
  // with m = 2 and factor 2, 101.08 gives 8 / 2 / 100 × 0.1 + 101 = 101.004.
  const long long n = static_cast<long long>(scale * p + (p >= 0 ? 1e-7 : -1e-7));
  const long long unit = std::llround(scale);
  // Integer % and / both truncate toward zero, so a negative price keeps its sign in both parts.
  return static_cast<double>(n % unit) / c.m_dFactor / scale * 0.1 + static_cast<double>(n / unit);
}

float MinPriceOf(const KXTD_Contract& c) {
  // Uses the same tick / factor × 0.1 step that SetDecimals counts decimals for.
  return static_cast<float>(c.m_dFactor > 0.0 ? c.m_dTick / c.m_dFactor * 0.1 : c.m_dTick);
}

// ---------------------------------------------------------------- maximum volume

void MaxVolumeStore::SetRequest(const KXTD_MaxPos& r) {
  std::lock_guard<std::mutex> g(lock_);
  const int volume = last_.m_nMaxVol;
  last_ = r;
  last_.m_nMaxVol = volume;  // the previous answer stands until the new one arrives
}

void MaxVolumeStore::SetAnswer(int volume, char direction, char hedge) {
  std::lock_guard<std::mutex> g(lock_);
  last_.m_nMaxVol = volume;
  // The answer also replaces the direction and hedge taken from the request.
  last_.m_cDirection = direction;
  last_.m_cHedge = hedge;
}

KXTD_MaxPos MaxVolumeStore::Last() const {
  std::lock_guard<std::mutex> g(lock_);
  return last_;
}

}  // namespace kx::engine
